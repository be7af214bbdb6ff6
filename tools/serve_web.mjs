// A small static web server for the web build, on 127.0.0.1 only.
//   node tools/serve_web.mjs [folder] [port]    (defaults: build-web, 8000)
// The browser test and benchmark import startServer() and stop the server themselves.
// SPDX-License-Identifier: MIT
import {createReadStream, promises as fs} from 'node:fs';
import {gzipSync} from 'node:zlib';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves the files below root; resolves to {server, url, bytesServed()} once listening.
// Port 0 takes any free port. A file the browser has already is answered "not modified"
// (by its entity tag, from its size and time), as any web server does. The browser asks
// again each time, unless cacheSeconds lets it keep a file that long (as many servers do);
// noStore lets it keep nothing at all, and sends every file whole each time; gzip sends every
// file compressed, as many servers do (Content-Length is then the compressed size).
export function startServer(root, port = 0, {cacheSeconds = 0, noStore = false, gzip = false} = {}) {
  const cacheControl = noStore ? 'no-store' : cacheSeconds > 0 ? `max-age=${cacheSeconds}` : 'no-cache';
  const folder = path.resolve(root);
  let bytesServed = 0;
  const server = http.createServer(async (request, response) => {
    const address = new URL(request.url, 'http://127.0.0.1');
    let name = decodeURIComponent(address.pathname);
    if (name.endsWith('/')) {
      name += 'index.html';
    }
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder + path.sep) || request.method !== 'GET') {
      response.writeHead(request.method === 'GET' ? 403 : 405).end();
      return;
    }
    let info;
    try {
      info = await fs.stat(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    if (!info.isFile()) {
      response.writeHead(404).end();
      return;
    }
    const tag = `"${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}"`;
    if (request.headers['if-none-match'] === tag && !noStore) {
      response.writeHead(304, {'ETag': tag, 'Cache-Control': cacheControl}).end();
      return;
    }
    const headers = {
      'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': info.size,
      'Cache-Control': cacheControl,
      'ETag': tag,
    };
    if (gzip) {
      const body = gzipSync(await fs.readFile(file));
      response.writeHead(200, {...headers, 'Content-Length': body.length, 'Content-Encoding': 'gzip'});
      bytesServed += body.length;
      response.end(body);
      return;
    }
    response.writeHead(200, headers);
    bytesServed += info.size;
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolve({server, url, bytesServed: () => bytesServed});
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? 'build-web';
  const port = Number(process.argv[3] ?? 8000);
  try {
    await fs.access(path.join(root, 'index.html'));
  } catch {
    console.error(`${root}/index.html is missing: build the web version first (make web)`);
    process.exit(1);
  }
  const {url} = await startServer(root, port);
  console.log(`Serving ${root}/ at ${url} (Ctrl+C stops it)`);
}
