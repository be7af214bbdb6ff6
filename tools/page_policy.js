// Gives the built web page the Content-Security-Policy it runs under, as a meta tag: its own
// files only, its inline loader, styles and program script by their SHA-256 (the loader runs
// the program's script as an inline one), WebAssembly compiled, and nothing else.
//   node tools/page_policy.js build-web/index.html build-web/index.js
// It prints the policy, for hosts that send it as a header (docs/WEB-HOSTING.md).
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');

const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

function main(pageFile, scriptFile) {
  let page = fs.readFileSync(pageFile, 'utf8').replace(/<meta http-equiv="Content-Security-Policy"[^>]*>\n/, '');
  const program = fs.readFileSync(scriptFile, 'utf8');
  // The inline scripts and styles of the page, outside the program's template.
  const outside = page.replace(/<template[\s\S]*?<\/template>/g, '');
  const scripts = [...outside.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => hash(m[1]));
  const styles = [...outside.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((m) => hash(m[1]));
  const policy = [
    "default-src 'self'",
    `script-src 'self' 'wasm-unsafe-eval' ${[...scripts, hash(program)].join(' ')}`,
    `style-src 'self' ${styles.join(' ')}`,
    "img-src 'self' blob: data:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
  page = page.replace('<meta charset="utf-8">\n',
                      `<meta charset="utf-8">\n<meta http-equiv="Content-Security-Policy" content="${policy}">\n`);
  fs.writeFileSync(pageFile, page);
  fs.writeFileSync(pageFile.replace(/[^/]*$/, 'content-security-policy.txt'), policy + '\n');
}

main(process.argv[2], process.argv[3]);
