// Finishes the web page after its link, in its build folder:
//   - the program's script, module and packed files get their contents' digest in their names
//     (index.<digest>.js, .wasm, .data), so that a server may let browsers keep them for good;
//     the page names them, with their sizes, on its program template (the loader's progress
//     counts against these, whatever the server's compression makes of the transfer);
//   - the page's Content-Security-Policy as a meta tag: its own files only, its inline loader,
//     style and program script by their SHA-256 (the loader runs the program's script as an
//     inline one), WebAssembly compiled, and nothing else; also written to
//     content-security-policy.txt, for hosts that send it as a header (docs/WEB-HOSTING.md);
//   - the service worker (sw.js, from its template) with the files it keeps and a version made
//     from all of them.
//   node tools/finish_page.js build-web host/web/ServiceWorker.js
// SPDX-License-Identifier: MIT
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const cspHash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// The files beside the page that keep their names.
const kPlainFiles = ['manifest.webmanifest', 'icon-32.png', 'icon-256.png', 'audio-worklet.js'];

function main(folder, workerTemplate) {
  const at = (name) => path.join(folder, name);
  // The link made index.js, index.wasm and index.data afresh; what an earlier one named by
  // digest goes.
  for (const old of fs.readdirSync(folder)) {
    if (/^index\.[0-9a-f]{12}\.(js|wasm|data)$/.test(old)) {
      fs.rmSync(at(old));
    }
  }
  const named = {};
  const sizes = {};
  for (const kind of ['js', 'wasm', 'data']) {
    const bytes = fs.readFileSync(at(`index.${kind}`));
    named[kind] = `index.${digest(bytes).slice(0, 12)}.${kind}`;
    sizes[kind] = bytes.length;
    fs.renameSync(at(`index.${kind}`), at(named[kind]));
  }
  let page = fs.readFileSync(at('index.html'), 'utf8')
                 .replace(/<meta http-equiv="Content-Security-Policy"[^>]*>\n/, '');
  page = page.replace(/<template id="program"[^>]*><script async type="text\/javascript" src="index\.js">/,
                      `<template id="program" data-wasm="${named.wasm}" data-data="${named.data}" ` +
                      `data-sizes="${sizes.js} ${sizes.wasm} ${sizes.data}">` +
                      `<script async type="text/javascript" src="${named.js}">`);
  if (!page.includes(`src="${named.js}"`)) {
    throw new Error('index.html has no program template to name the files on');
  }
  const program = fs.readFileSync(at(named.js), 'utf8');
  const outside = page.replace(/<template[\s\S]*?<\/template>/g, '');
  const scripts = [...outside.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => cspHash(m[1]));
  const styles = [...outside.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((m) => cspHash(m[1]));
  const policy = [
    "default-src 'self'",
    `script-src 'self' 'wasm-unsafe-eval' ${[...scripts, cspHash(program)].join(' ')}`,
    `style-src 'self' ${styles.join(' ')}`,
    "img-src 'self' blob: data:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
  page = page.replace('<meta charset="utf-8">\n',
                      `<meta charset="utf-8">\n<meta http-equiv="Content-Security-Policy" content="${policy}">\n`);
  fs.writeFileSync(at('index.html'), page);
  fs.writeFileSync(at('content-security-policy.txt'), policy + '\n');

  // The service worker keeps every file the page uses, one version at a time.
  const kept = ['./', named.js, named.wasm, named.data, ...kPlainFiles];
  let all = digest(page);
  for (const name of kept.slice(1)) {
    all += digest(fs.readFileSync(at(name)));
  }
  const worker = fs.readFileSync(workerTemplate, 'utf8')
                     .replace('@GH_PAGE_VERSION@', digest(all).slice(0, 16))
                     .replace('@GH_PAGE_FILES@', JSON.stringify(kept));
  fs.writeFileSync(at('sw.js'), worker);
}

try {
  main(process.argv[2], process.argv[3]);
} catch (error) {
  console.error(`finish_page: ${error.message}`);
  process.exit(1);
}
