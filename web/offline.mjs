// The playground as one HTML file that opens from a file's address, with no server and no
// network: the built page's style, bundle, worker and WebAssembly modules written inside it.
// Usage: node offline.mjs SITE OUT.html (SITE: a page built by web/build.sh)
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('./package.json', import.meta.url));
const { transformSync } = require('esbuild');

const [site, out] = process.argv.slice(2).map((p) => path.resolve(p));
const read = (f) => fs.readFileSync(path.join(site, f));

// A script's text inside <script>: "</script" would end it early; "<\/" is the same in any
// string, template or regular expression, where alone the bundles can hold it.
const inscript = (js) => js.replace(/<\/(script)/gi, '<\\/$1');

// The prelude, run before the bundle in the page and before the worker's code in the
// worker: fetch answers the names of the embedded modules with their bytes, so that the
// code that loads them stays as the served page has it. A file's origin lets a page start
// no worker from a file, so the machine's worker is started from a blob of its code, as a
// classic script (a module worker's blob is refused there too).
function prelude(files) {
  const embedded = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, v.toString('base64')]));
  return `(() => {
  const files = ${JSON.stringify(embedded)};
  const served = fetch;
  globalThis.fetch = (what, ...rest) => {
    const name = String(what instanceof Request ? what.url : what).split(/[/?#]/).filter(Boolean).pop();
    if (!Object.hasOwn(files, name)) return served(what, ...rest);
    const bytes = Uint8Array.from(atob(files[name]), (c) => c.charCodeAt(0));
    return Promise.resolve(new Response(bytes, { headers: { 'Content-Type': 'application/wasm' } }));
  };
})();
`;
}

// The workers, each as a classic script with the modules it loads: the machine's, and the
// exercise's Check.
const classic = (f) => transformSync(read(f).toString(), { format: 'iife', minify: true, logLevel: 'error' }).code;
const workers = {
  'worker.js': prelude({ 'machine.wasm': read('machine.wasm') }) + classic('worker.js'),
  'checker.js': prelude({ 'compile.wasm': read('compile.wasm'), 'grader.wasm': read('grader.wasm') }) + classic('checker.js'),
};
const pagecode = prelude({ 'compile.wasm': read('compile.wasm'), 'positions.wasm': read('positions.wasm') }) + `(() => {
  const urls = {};
  for (const [name, code] of Object.entries(${JSON.stringify(workers)})) urls[name] = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
  const Started = Worker;
  globalThis.Worker = class extends Started {
    constructor(what, options) {
      const name = String(what).split('/').pop();
      if (Object.hasOwn(urls, name)) super(urls[name], { ...options, type: 'classic' });
      else super(what, options);
    }
  };
})();
`;

let html = read('index.html').toString();
const swap = (from, to) => {
  if (!html.includes(from)) throw new Error(`offline: index.html has no ${from}`);
  html = html.replace(from, () => to);
};
swap('<link rel="stylesheet" href="style.css">', `<style>\n${read('style.css').toString().replace(/<\/(style)/gi, '<\\/$1')}</style>`);
swap('<script type="module" src="app.js"></script>',
  `<script>\n${inscript(pagecode)}</script>\n<script type="module">\n${inscript(read('app.js').toString())}</script>`);
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, html);
console.log(`offline page: ${out} (${fs.statSync(out).size} bytes)`);
