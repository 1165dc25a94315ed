// The page's fast path (stackvm/wasm.cpp, the program translated into WebAssembly) against
// the checked path, in the machine's module for node: every example, run program and bench
// program, generated programs and object files (tests/fuzz/gendir) and object files at the
// machine's edges (gendir --edges, some with a memory of their own), each run twice in
// the same chunks with the same step limit and breakpoints, once through the translated
// code and once without it, in the same chunks, step limit, breakpoints, statements and
// steps of each kind. At every pause the result, the pause's kind, the steps, the running
// process's registers and frames must be the same; at the end also the output, the error
// and every word of memory.
// Usage: node fastpath_test.mjs ROOT WASMDIR COMPILE GENDIR [COUNT [SEED]]
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { stBREAK, stSTEP, stepNONE, stepOUT } from '../../web/src/hostapi.js';
import { machine, load, translate, random, output as printed, programs } from './vmnode.mjs';

const [root, wasmdir, compilebin, gendirbin] = process.argv.slice(2).map((p) => path.resolve(p));
const COUNT = Number(process.argv[6] ?? 1500);
const SEED = process.argv[7] ?? '20'; // of the generated programs
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'fastpath-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

const MAX_STEPS = 3000000; // a run is compared up to here: programs that loop for ever stop

const machines = { checked: await machine(wasmdir), fast: await machine(wasmdir) };

// setstops: breakpoints and statements on the words at those addresses, as the page marks
// them.
function setstops(vm, breaks, stmts) {
  for (const a of stmts) vm._vmsetstop(a, stSTEP);
  for (const a of breaks) vm._vmsetstop(a, stBREAK | (stmts.includes(a) ? stSTEP : 0));
}

// registers: what a pause shows of the running process and its frames.
function registers(vm) {
  const s = vm._vmcur();
  const r = [vm._vmsteps(), s];
  for (let k = 0; k < 8; k++) r.push(vm._vmproc(s, k));
  const calls = Math.min(vm._vmproc(s, 7), 8);
  for (let i = 0; i < calls; i++) r.push(vm._vmframe(s, i, 0), vm._vmframe(s, i, 1));
  return r.join(',');
}

// run: the program in chunks until it ends, fails or reaches MAX_STEPS; the pause of each
// chunk from plan (the same for both runs).
function run({ object, input, memory: words }, plan, fast) {
  const vm = fast ? machines.fast : machines.checked;
  if (!load(vm, object, input, plan.limit, words ? { memory: words } : {})) return null;
  setstops(vm, plan.breaks, plan.stmts);
  const translated = fast && translate(vm);
  const pauses = [];
  let r = 2;
  let output = '';
  for (let i = 0; r === 2 && vm._vmsteps() < MAX_STEPS && i < 3000; i++) {
    const c = plan.chunk(i);
    const over = plan.over(i, vm);
    if (plan.step(i) !== null) vm._vmstepping(plan.step(i));
    r = vm._vmrun(Math.min(c, MAX_STEPS - vm._vmsteps()), over ? over.pc : 0, over ? 0 : -1, over ? over.depth : -1);
    pauses.push(`${r}:${vm._vmwhy()}:${registers(vm)}`);
    output += printed(vm);
  }
  const memory = Buffer.from(vm.HEAPU8.subarray(vm._vmmem(), vm._vmmem() + 4 * vm._vmmemsize()));
  return { translated, r, pauses, output, error: vm.UTF8ToString(vm._vmerror()), errpc: vm._vmerrpc(), memory };
}

// plan: chunks of every size from one instruction up, now and then a pause at the word
// after a call at some depth, breakpoints on a few words, statements on some (a tenth of
// the words, or none), steps of every kind begun now and then, a step limit for some.
function plan(seed, ncode) {
  const rnd = random(seed);
  const sizes = Array.from({ length: 64 }, () => [1, 2 + rnd(8), 10 + rnd(200), 1000 + rnd(50000), 1e9][rnd(5)]);
  const overs = Array.from({ length: 64 }, () => rnd(6) === 0);
  const steps = Array.from({ length: 64 }, () => (rnd(4) === 0 ? stepNONE + rnd(stepOUT - stepNONE + 1) : null));
  const breaks = rnd(3) === 0 ? Array.from({ length: 1 + rnd(3) }, () => 1 + rnd(Math.max(ncode, 1))) : [];
  const stmts = rnd(2) === 0 ? Array.from({ length: ncode }, (_, k) => k + 1).filter(() => rnd(10) === 0) : [];
  return {
    limit: rnd(4) === 0 ? rnd(20000) : -1,
    breaks,
    stmts,
    step: (i) => steps[i % 64],
    chunk: (i) => sizes[i % 64],
    // The word after the call at the pc, at the depth of now, when the pc is a call.
    over: (i, vm) => {
      const s = vm._vmcur();
      const pc = vm._vmproc(s, 2);
      return s === 0 && overs[i % 64] && vm._vmcallat(pc) ? { pc: pc + 1, depth: vm._vmproc(s, 7) } : null;
    },
  };
}

test('the translated code pauses, prints, fails and leaves memory as the checked path does', async () => {
  const list = programs({ root, compilebin, gendirbin, work, count: COUNT, seed: SEED, edges: true });
  let compared = 0;
  let translated = 0;
  for (let k = 0; k < list.length; k++) {
    const p = list[k];
    // The code's length from the file's header, within the loader's limit: a generated file
    // may claim any length, and the loader refuses it only once the plan is made.
    const ncode = Math.min(Number(p.object.toString('latin1').split(/\s+/)[2]) || 1, 1 << 20);
    const checked = run(p, plan(k + 1, ncode), false);
    if (!checked) continue; // the loader refuses it
    const fast = run(p, plan(k + 1, ncode), true);
    compared++;
    if (fast.translated) translated++;
    const what = `${p.name} (plan ${k + 1})`;
    const first = checked.pauses.findIndex((x, i) => x !== fast.pauses[i]);
    assert.equal(first, checked.pauses.length === fast.pauses.length ? -1 : Math.min(checked.pauses.length, fast.pauses.length),
      `${what}: pause ${first}: checked ${checked.pauses[first]}, fast ${fast.pauses[first]}`);
    assert.deepEqual([fast.r, fast.error, fast.errpc], [checked.r, checked.error, checked.errpc], `${what}: the end`);
    assert.equal(fast.output, checked.output, `${what}: output`);
    assert.ok(fast.memory.equals(checked.memory), `${what}: memory`);
  }
  // Most programs are translated (those that can start processes are not), and those of
  // examples/, tests/run and bench/vm are all compared.
  assert.ok(compared > COUNT / 4 && translated > compared * 0.8, `compared ${compared}, translated ${translated}`);
});
