// The page's machine under node, for the tests that run it directly (fastpath_test.mjs,
// goback_test.mjs): an instance of its module as the page's worker makes one, a load, the
// translated code installed, a repeatable generator of numbers, and the programs those
// tests run.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// machine: an instance of the module in wasmdir (machinenode.cjs and .wasm); each load
// starts it afresh. It writes nothing on standard error: its trace is tracelines'.
const modules = new Map();
export async function machine(wasmdir) {
  if (!modules.has(wasmdir)) {
    modules.set(wasmdir, {
      factory: createRequire(import.meta.url)(path.join(wasmdir, 'machinenode.cjs')),
      wasm: await WebAssembly.compile(fs.readFileSync(path.join(wasmdir, 'machinenode.wasm'))),
    });
  }
  const { factory, wasm } = modules.get(wasmdir);
  let exports;
  const vm = await factory({
    instantiateWasm(imports, receive) {
      const instance = new WebAssembly.Instance(wasm, imports);
      exports = instance.exports;
      receive(instance, wasm);
      return instance.exports;
    },
    print() {},
    printErr(line) {
      throw new Error(`the machine wrote on standard error: ${line}`);
    },
  });
  vm.memory = Object.values(exports).find((x) => x instanceof WebAssembly.Memory);
  vm.table = Object.values(exports).find((x) => x instanceof WebAssembly.Table);
  vm.slots = [vm.table.grow(2)]; // where the translated code's functions go
  vm.slots.push(vm.slots[0] + 1);
  return vm;
}

// load: the object file with its input (a latin1 string), limit (-1: none) and the other
// options of a load, the command line's defaults where left out.
export function load(vm, object, input, limit, { memory = vm._vmdefault(0), stack = vm._vmdefault(1), slice = vm._vmdefault(2), trace = false } = {}) {
  const o = vm._malloc(object.length + 1);
  vm.HEAPU8.set(object, o);
  const bytes = Buffer.from(input, 'latin1');
  const i = vm._malloc(bytes.length + 1);
  vm.HEAPU8.set(bytes, i);
  const ok = vm._vmload(o, object.length, memory, stack, slice, limit, trace ? 1 : 0, i, bytes.length);
  vm._free(o);
  vm._free(i);
  return ok;
}

// translate: the fast path made and installed as the worker does, for the runs without a
// step and for those with one; false for a program it does not translate.
export function translate(vm) {
  for (const steps of [0, 1]) {
    const n = vm._vmjitmake(steps);
    if (!n) return false;
    const bytes = vm.HEAPU8.slice(vm._vmjitbytes(), vm._vmjitbytes() + n);
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), { m: { memory: vm.memory, table: vm.table } });
    vm.table.set(vm.slots[steps], instance.exports.run);
    vm._vmjitset(vm.slots[steps], steps);
  }
  return true;
}

// output: what the program printed since the last call, as a latin1 string.
export function output(vm) {
  const n = vm._vmoutlen();
  const text = Buffer.from(vm.HEAPU8.subarray(vm._vmoutput(), vm._vmoutput() + n)).toString('latin1');
  vm._vmtake();
  return text;
}

// tracelines: the trace's lines since the last call, without their line breaks.
export function tracelines(vm) {
  const n = vm._vmtracelen();
  if (n === 0) return [];
  const text = Buffer.from(vm.HEAPU8.subarray(vm._vmtrace(), vm._vmtrace() + n)).toString('latin1');
  vm._vmtaketrace();
  return text.slice(0, -1).split('\n');
}

// A small generator of the same numbers every run, one per program.
export function random(seed) {
  let x = seed >>> 0 || 1;
  return (n) => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x % n;
  };
}

// compileobj: the object file compilebin makes of src in a new folder under work, null when
// it does not compile.
export function compileobj(compilebin, work, src) {
  const dir = fs.mkdtempSync(path.join(work, 'c-'));
  fs.writeFileSync(path.join(dir, 'p.src'), src);
  const r = spawnSync(compilebin, ['p.src'], { cwd: dir });
  const obj = path.join(dir, 'p.obj');
  return r.status === 0 && fs.existsSync(obj) ? fs.readFileSync(obj) : null;
}

// runprograms: every program of tests/run with the input its `// input:` lines give, as
// { name, source, input }.
export function runprograms(root) {
  const list = [];
  for (const d of fs.readdirSync(path.join(root, 'tests', 'run')).sort()) {
    for (const f of fs.readdirSync(path.join(root, 'tests', 'run', d)).filter((f) => f.endsWith('.src')).sort()) {
      const source = fs.readFileSync(path.join(root, 'tests', 'run', d, f), 'latin1');
      const input = source.split('\n').filter((l) => l.startsWith('// input:')).map((l) => l.slice(10) + '\n').join('');
      list.push({ name: `tests/run/${d}/${f}`, source, input });
    }
  }
  return list;
}

// programs: object files with their input: every example, run program and bench program
// (unless bench is false), compiled by compilebin in work, count generated by gendirbin from
// seed, and with edges the object files at the machine's edges that gendirbin writes, each
// with the memory (words) it runs in where that is the edge.
export function programs({ root, compilebin, gendirbin, work, count, seed, bench = true, edges = false }) {
  const list = [];
  const compile = (src, input, name) => {
    const object = compileobj(compilebin, work, src);
    if (object) list.push({ name, object, input });
  };
  for (const f of fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).sort()) {
    const input = path.join(root, 'examples', f.replace(/\.src$/, '.input'));
    compile(fs.readFileSync(path.join(root, 'examples', f)), fs.existsSync(input) ? fs.readFileSync(input, 'latin1') : '', `examples/${f}`);
  }
  for (const r of runprograms(root)) compile(r.source, r.input, r.name);
  if (bench)
    for (const f of fs.readdirSync(path.join(root, 'bench', 'vm')).filter((f) => f.endsWith('.src')).sort())
      compile(fs.readFileSync(path.join(root, 'bench', 'vm', f)), '', `bench/vm/${f}`);
  const gen = path.join(work, 'gen');
  fs.mkdirSync(gen);
  const g = spawnSync(gendirbin, [gen, '--seed', String(seed), '--count', String(count)]);
  assert.equal(g.status, 0, 'gendir');
  for (const f of fs.readdirSync(gen).sort()) {
    const base = path.join(gen, f.replace(/\.\w+$/, ''));
    if (f.endsWith('.src')) compile(fs.readFileSync(path.join(gen, f)), fs.readFileSync(base + '.in', 'latin1'), `generated ${f}`);
    if (f.endsWith('.obj')) list.push({ name: `generated ${f}`, object: fs.readFileSync(path.join(gen, f)), input: fs.readFileSync(base + '.in', 'latin1') });
  }
  if (edges) {
    const dir = path.join(work, 'edges');
    fs.mkdirSync(dir);
    assert.equal(spawnSync(gendirbin, [dir, '--edges']).status, 0, 'gendir --edges');
    for (const f of fs.readdirSync(dir).filter((f) => f.endsWith('.obj')).sort()) {
      const base = path.join(dir, f.replace(/\.obj$/, ''));
      const memory = fs.existsSync(base + '.mem') ? Number(fs.readFileSync(base + '.mem', 'latin1')) : undefined;
      list.push({ name: `edge ${f}`, object: fs.readFileSync(path.join(dir, f)), input: fs.readFileSync(base + '.in', 'latin1'), memory });
    }
  }
  return list;
}
