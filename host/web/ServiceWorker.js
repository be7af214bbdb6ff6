// The web page's service worker: keeps one version of the page's files, so that the game
// installs as an app and plays with no network. The build stamps the version from the
// files themselves; a new one is fetched whole in the background, replaces the old one
// and is what the next start plays.
const kVersion = '@GH_PAGE_VERSION@';
const kCache = 'glimmerhunter-' + kVersion;
const kFiles = ['./', 'index.js', 'index.wasm', 'index.data', 'manifest.webmanifest',
                'icon-32.png', 'icon-256.png', 'audio-worklet.js'];

// Each file as the server has it now: the browser's HTTP cache may still hold the version
// before, so every file is checked with the server (one it already has is not sent again).
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache)
                      .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, {cache: 'no-cache'}))))
                      .then(() => self.skipWaiting()));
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
