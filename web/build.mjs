// Bundles the page: web/src with CodeMirror, the WebAssembly glue of the compiler and the
// machine, and the examples/ programs (embedded, so that each is one click away), into OUT.
// Usage: node build.mjs ROOT WASMDIR OUT
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';

const [root, wasmdir, out] = process.argv.slice(2).map((p) => path.resolve(p));
const web = path.join(root, 'web');

const examples = fs.readdirSync(path.join(root, 'examples'))
  .filter((f) => f.endsWith('.src'))
  .sort()
  .map((f) => ({ name: f.slice(0, -4), text: fs.readFileSync(path.join(root, 'examples', f), 'utf8') }));

// instructions: what the listing's hover tells of each instruction, read from the one table
// the compiler and the machine are made from (codegen/instructions.def): { name, code, pops,
// pushes (a number, or null where the argument or a service decides), argument, meaning }.
function instructions() {
  const def = fs.readFileSync(path.join(root, 'codegen', 'instructions.def'), 'utf8');
  const count = (v) => (/^\d+$/.test(v) ? Number(v) : null);
  const rows = [...def.matchAll(/^INSTR\((\w+),\s*(\d+),\s*\w+,\s*(\w+),\s*(\w+),\s*"([^"]*)",\s*"([^"]*)"\)/gm)]
    .map((m) => ({ name: m[1], code: Number(m[2]), pops: count(m[3]), pushes: count(m[4]), argument: m[5], meaning: m[6] }));
  if (rows.length === 0) throw new Error('codegen/instructions.def: no INSTR rows read');
  return rows;
}

// services: the services of `sys` as codegen/target.h lists them, { k, pops, pushes, meaning }.
function services() {
  const target = path.join(root, 'codegen', 'target.h');
  return [...fs.readFileSync(target, 'utf8').matchAll(/X\(\w+, (\d+), (\d+), (\d+)\)\s*\/\*\s*(.*?)\s*\*\//g)]
    .map((m) => ({ k: Number(m[1]), pops: Number(m[2]), pushes: Number(m[3]), meaning: m[4] }));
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
    b.onLoad({ filter: /.*/, namespace: 'instructions' }, () => ({ contents: JSON.stringify({ instructions: instructions(), services: services() }), loader: 'json' }));
    b.onResolve({ filter: /^wasm:/ }, (a) => ({ path: path.join(wasmdir, a.path.slice(5) + '.mjs') }));
  },
};

fs.mkdirSync(out, { recursive: true });
// app.js, the page, and worker.js, the machine's Web Worker.
await build({
  entryPoints: { app: path.join(web, 'src', 'main.js'), worker: path.join(web, 'src', 'worker.js') },
  outdir: out,
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2022',
  plugins: [generated],
  nodePaths: [path.join(web, 'node_modules')],
  logLevel: 'warning',
});
for (const f of ['index.html', 'style.css']) fs.copyFileSync(path.join(web, f), path.join(out, f));
for (const f of ['compile.wasm', 'positions.wasm', 'machine.wasm']) fs.copyFileSync(path.join(wasmdir, f), path.join(out, f));
