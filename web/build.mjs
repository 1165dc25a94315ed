// Bundles the page: web/src with CodeMirror, the WebAssembly glue of the compiler and the
// machine, and the examples/ programs (embedded, so that each is one click away), into OUT.
// Usage: node build.mjs ROOT WASMDIR OUT
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [root, wasmdir, out] = process.argv.slice(2).map((p) => path.resolve(p));
const web = path.join(root, 'web');

const examples = fs.readdirSync(path.join(root, 'examples'))
  .filter((f) => f.endsWith('.src'))
  .sort()
  .map((f) => ({ name: f.slice(0, -4), text: fs.readFileSync(path.join(root, 'examples', f), 'utf8') }));

// table: what the listing's hover tells of each instruction and service, { instructions:
// [{ name, code, pops, pushes (a number, or null where the argument or a service decides),
// argument, meaning }], services: [{ k, pops, pushes, meaning }] }, written by
// web/instrtable.cpp from the one table the compiler and the machine are made from
// (codegen/instructions.def) and the services of codegen/target.h, compiled here with the
// host's C++ compiler ($CXX, else c++).
function table() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'instrtable-'));
  try {
    const exe = path.join(dir, 'instrtable');
    execFileSync(process.env.CXX || 'c++', ['-std=c++20', '-O0', '-I', root, path.join(web, 'instrtable.cpp'), '-o', exe], { stdio: ['ignore', 'inherit', 'inherit'] });
    const t = JSON.parse(execFileSync(exe, { encoding: 'utf8' }));
    if (t.instructions.length === 0 || t.services.length === 0) throw new Error('web/instrtable.cpp: an empty table');
    return t;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// virtual:examples is the list of examples, virtual:instructions the instruction table and
// the services;
// wasm:NAME is the glue of the module NAME.
const generated = {
  name: 'generated',
  setup(b) {
    b.onResolve({ filter: /^virtual:examples$/ }, () => ({ path: 'examples', namespace: 'examples' }));
    b.onLoad({ filter: /.*/, namespace: 'examples' }, () => ({ contents: JSON.stringify(examples), loader: 'json' }));
    b.onResolve({ filter: /^virtual:instructions$/ }, () => ({ path: 'instructions', namespace: 'instructions' }));
    b.onLoad({ filter: /.*/, namespace: 'instructions' }, () => ({ contents: JSON.stringify(table()), loader: 'json' }));
    b.onResolve({ filter: /^wasm:/ }, (a) => ({ path: path.join(wasmdir, a.path.slice(5) + '.mjs') }));
  },
};

fs.mkdirSync(out, { recursive: true });
// app.js, the page; worker.js, the machine's Web Worker; checker.js, the exercise's.
await build({
  entryPoints: { app: path.join(web, 'src', 'main.js'), worker: path.join(web, 'src', 'worker.js'), checker: path.join(web, 'src', 'checker.js') },
  outdir: out,
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2022',
  plugins: [generated],
  nodePaths: [path.join(web, 'node_modules')],
  logLevel: 'warning',
});
// embed.js, the script a course page includes to turn its code blocks into embeds: a
// classic script, which a page may load from anywhere.
await build({
  entryPoints: { embed: path.join(web, 'src', 'embed.js') },
  outdir: out,
  bundle: true,
  format: 'iife',
  minify: true,
  target: 'es2022',
  logLevel: 'warning',
});
for (const f of ['index.html', 'style.css']) fs.copyFileSync(path.join(web, f), path.join(out, f));
// The example host page of the embeds and the example course page of embed.js, beside the
// page they frame (docs/embedding.md).
for (const f of ['embed-host.html', 'embed-course.html']) fs.copyFileSync(path.join(root, 'docs', f), path.join(out, f));
for (const f of ['compile.wasm', 'positions.wasm', 'machine.wasm', 'grader.wasm']) fs.copyFileSync(path.join(wasmdir, f), path.join(out, f));
