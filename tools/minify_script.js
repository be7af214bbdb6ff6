// Shrinks the web page's script in place: terser's compression, and short names for every
// function's own variables. The names at the top (Module, the functions the page and the
// WebAssembly module call) stay as they are.
//   NODE_PATH=/usr/share/nodejs node tools/minify_script.js build-web/index.js
// SPDX-License-Identifier: MIT
'use strict';
const fs = require('node:fs');
const {minify} = require('terser');

async function main(file) {
  const source = fs.readFileSync(file, 'utf8');
  const result = await minify(source, {compress: {}, mangle: true, toplevel: false});
  fs.writeFileSync(file, result.code);
}

main(process.argv[2]).catch((error) => {
  console.error(`minify_script: ${error.message}`);
  process.exit(1);
});
