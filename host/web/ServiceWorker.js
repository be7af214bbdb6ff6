// The web page's service worker: keeps one version of the page's files, so that the game
// installs as an app and plays with no network. The build (tools/finish_page.js) stamps the
// version and the files from the files themselves; a new one is fetched whole in the
// background, replaces the old one and is what the next start plays.
// SPDX-License-Identifier: MIT
const kVersion = '@GH_PAGE_VERSION@';
const kCache = 'glimmerhunter-' + kVersion;
const kFiles = @GH_PAGE_FILES@;
// The program's files that the page's loader has already loaded, put by for this worker under
// their names, which carry their digests: a name found there is these very bytes, so they are
// not fetched a second time.
const kLoaded = 'glimmerhunter-loaded';
const named = (file) => /\.[0-9a-f]{12}\.\w+$/.test(file);

// Each other file as the server has it now: the browser's HTTP cache may still hold the version
// before, so it is checked with the server (one it already has is not sent again).
async function keepFile(cache, loaded, file) {
  const put = named(file) ? await loaded.match(file) : undefined;
  if (put) {
    await cache.put(file, put);
  } else {
    await cache.add(new Request(file, {cache: 'no-cache'}));
  }
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    const loaded = await caches.open(kLoaded);
    await Promise.all(kFiles.map((file) => keepFile(cache, loaded, file)));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
                      .then((keys) => Promise.all(keys.filter((key) => key !== kCache &&
                                                                       key.startsWith('glimmerhunter-'))
                                                      .map((key) => caches.delete(key))))
                      .then(() => self.clients.claim()));
});

// The page's files from the kept version (the page address's settings aside); anything
// else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  const key = request.mode === 'navigate' ? './' : request;
  event.respondWith(caches.open(kCache)
                        .then((cache) => cache.match(key, {ignoreSearch: true}))
                        .then((kept) => kept || fetch(request)));
});
