// Going back in the page's machine (stackvm/snap.cpp), in its module for node with the
// translated code installed as the page's worker installs it: every example, run program and
// bench program and generated programs and object files (tests/fuzz/gendir), with their
// input, run forward in chunks of many sizes past breakpoints and statements, a snapshot due
// after each chunk and the output kept with it, as the worker keeps it. Then steps noted on
// the way are reached again, in an order of their own, from the last snapshot before each:
// the result, the steps, every process's registers and frames, the error, the output so far
// and every word of memory must be what they were going forward, and again at the next step
// noted, run on to from there. A traced load traces the
// same lines again; the last statement or breakpoint before a step is the one a walk a word
// at a time finds.
// Usage: node goback_test.mjs ROOT WASMDIR COMPILE GENDIR [COUNT [SEED]]
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { rsPAUSED, stBREAK, stSTEP, pfSTATE, pfCALLS, psFREE, PROC_MAX, ffRETURN, ffCALLERFP } from '../../web/src/hostapi.js';
import { machine, load, translate, random, output, tracelines, programs } from './vmnode.mjs';

const [root, wasmdir, compilebin, gendirbin] = process.argv.slice(2).map((p) => path.resolve(p));
const COUNT = Number(process.argv[6] ?? 300);
const SEED = process.argv[7] ?? '21';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'goback-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

const MAX_STEPS = 2000000; // a run goes forward up to here, a traced one a tenth of it
const MARKS = 16; // steps of a run reached again
const SMALL = { memory: 1 << 18, stack: 4096 }; // a memory that is quick to hash
let trace = [];
const vm = await machine(wasmdir);

// state: what the panes show of the machine, and a hash of its memory.
function state() {
  const r = [vm._vmsteps(), vm._vmcur(), vm.UTF8ToString(vm._vmerror()), vm._vmerrpc(), vm._vmmemhash()];
  for (let s = 0; s < PROC_MAX; s++) {
    if (vm._vmproc(s, pfSTATE) === psFREE) continue;
    for (let k = 0; k <= pfCALLS; k++) r.push(vm._vmproc(s, k));
    for (let i = 0; i < Math.min(vm._vmproc(s, pfCALLS), 20); i++) r.push(vm._vmframe(s, i, ffRETURN), vm._vmframe(s, i, ffCALLERFP));
  }
  return r.join(',');
}

// forward: the program run in chunks from plan, past every pause, to its end or MAX_STEPS;
// the output at each snapshot, and the state at the end of each chunk.
function forward(p, plan) {
  if (!load(vm, p.object, p.input, plan.limit, { trace: plan.trace, slice: plan.slice, ...SMALL })) return null;
  for (const a of plan.stmts) vm._vmsetstop(a, stSTEP);
  for (const a of plan.breaks) vm._vmsetstop(a, stBREAK | (plan.stmts.includes(a) ? stSTEP : 0));
  const translated = !plan.trace && translate(vm);
  vm._vmsnapgap(plan.gap);
  trace = [];
  let out = '';
  const kept = new Map([[0, '']]);
  const seen = [{ r: rsPAUSED, state: state(), out: '' }];
  let r = rsPAUSED;
  const most = plan.trace ? MAX_STEPS / 10 : MAX_STEPS;
  for (let i = 0; r === rsPAUSED && vm._vmsteps() < most && i < 20000; i++) {
    r = vm._vmrun(Math.min(plan.chunk(i), most - vm._vmsteps()), 0, -1, -1);
    out += output(vm);
    for (const l of tracelines(vm)) trace.push(l);
    if (vm._vmsnap()) {
      out += output(vm);
      kept.set(vm._vmsnapat(vm._vmnsnaps() - 1), out);
    }
    // The state (a hash of all memory) at some chunks' ends only, and at the last.
    if (i < 8 || i % 37 === 0 || r !== rsPAUSED) seen.push({ r, state: state(), out });
  }
  if (r === rsPAUSED) seen.push({ r, state: state(), out });
  return { translated, seen, kept, trace };
}

// plan: chunks of every size from one instruction up, a gap between snapshots from a few
// steps to thousands, breakpoints on a few words, statements on some, a step limit now and
// then, turns of one instruction to the command line's.
function plan(seed, ncode, traced) {
  const rnd = random(seed);
  const sizes = Array.from({ length: 64 }, () => [1, 2 + rnd(8), 10 + rnd(200), 1000 + rnd(50000), 1e9][rnd(5)]);
  return {
    limit: rnd(4) === 0 ? rnd(20000) : -1,
    slice: [1, 3, 7, 100][rnd(4)],
    trace: traced,
    gap: [3, 50, 1000, 1 << 14][rnd(4)],
    breaks: rnd(2) === 0 ? Array.from({ length: 1 + rnd(3) }, () => 1 + rnd(Math.max(ncode, 1))) : [],
    stmts: Array.from({ length: ncode }, (_, k) => k + 1).filter(() => rnd(6) === 0),
    chunk: (i) => sizes[i % 64],
  };
}

// back: step k reached again from the last snapshot at or before it, with its output so far;
// for a traced load, from the last one at or before tracefrom, with the trace lines from that
// step on.
function back(run, k, tracefrom = null) {
  const s = vm._vmrestore(tracefrom ?? k);
  assert.ok(s >= 0 && s <= k && run.kept.has(s), `a snapshot at ${s} for step ${k}`);
  trace = [];
  let r;
  let out = run.kept.get(s);
  do {
    r = vm._vmreplay(k, tracefrom ?? 0);
    out += output(vm);
    for (const l of tracelines(vm)) trace.push(l);
  } while (r === rsPAUSED && vm._vmsteps() < k);
  return { s, r, out, trace };
}

test('a step reached again from a snapshot shows what it showed going forward', () => {
  const list = programs({ root, compilebin, gendirbin, work, count: COUNT, seed: SEED });
  let compared = 0;
  let thinned = 0;
  let translated = 0;
  for (let n = 0; n < list.length; n++) {
    const p = list[n];
    const ncode = Number(p.object.toString('latin1').split(/\s+/)[2]) || 1;
    const traced = p.name.startsWith('examples/') && n % 2 === 0;
    const run = forward(p, plan(n + 1, ncode, traced));
    if (!run) continue; // the loader refuses it
    compared++;
    if (run.translated) translated++;
    if (vm._vmnsnaps() < run.kept.size) thinned++;
    assert.ok(vm._vmsnapbytes() <= 256 * 2 ** 20, `${p.name}: ${vm._vmsnapbytes()} bytes of snapshots`);
    const { seen } = run;
    const rnd = random(n + 7);
    const picks = [seen.length - 1, 0, ...Array.from({ length: MARKS }, () => rnd(seen.length))];
    for (const i of picks) {
      const m = seen[i];
      const k = Number(m.state.split(',')[0]);
      const what = `${p.name} (plan ${n + 1}), step ${k} of ${seen.length - 1}`;
      const got = back(run, k, traced ? Math.max(0, k - 50) : null);
      // An end without a step of its own (the step limit, a fall past the last word)
      // comes with the next run, as it came going forward.
      if (got.r === rsPAUSED && m.r !== rsPAUSED) got.r = vm._vmrun(1, 0, -1, -1);
      got.out += output(vm);
      assert.equal(got.r, m.r, `${what}: the result`);
      assert.equal(state(), m.state, `${what}: from the snapshot at ${got.s}`);
      assert.equal(got.out, m.out, `${what}: the output`);
      if (traced) assert.deepEqual(got.trace, run.trace.slice(Math.max(0, k - 50), k), `${what}: the trace`);
      // And on from there as the run went on, past its pauses, to the next state noted.
      if (i + 1 === seen.length) continue;
      const next = seen[i + 1];
      const k2 = Number(next.state.split(',')[0]);
      let r = got.r;
      while (r === rsPAUSED && vm._vmsteps() < k2) r = vm._vmrun(k2 - vm._vmsteps(), 0, -1, -1);
      if (r === rsPAUSED && next.r !== rsPAUSED) r = vm._vmrun(1, 0, -1, -1);
      got.out += output(vm);
      assert.equal(r, next.r, `${what}: on to step ${k2}, the result`);
      assert.equal(state(), next.state, `${what}: on to step ${k2}`);
      assert.equal(got.out, next.out, `${what}: on to step ${k2}, the output`);
    }
  }
  // Enough of each kind to count: some programs run long enough for their snapshots to be
  // thinned (three of these, since a snapshot just taken is never the one thinning drops).
  assert.ok(compared > COUNT / 4 && translated > compared / 2 && thinned >= 3, `compared ${compared}, translated ${translated}, thinned ${thinned}`);
});

// The last statement or breakpoint before a step, against a walk a word at a time: at each
// step the word that runs next, and whether it has a flag asked for.
test('the last pause before a step is the one a walk a word at a time finds', () => {
  const list = programs({ root, compilebin, gendirbin, work: fs.mkdtempSync(path.join(work, 'p-')), count: 60, seed: '22', bench: false });
  let checked = 0;
  for (let n = 0; n < list.length; n++) {
    const p = list[n];
    const ncode = Number(p.object.toString('latin1').split(/\s+/)[2]) || 1;
    const pl = plan(n + 100, ncode, false);
    if (!load(vm, p.object, p.input, 30000)) continue;
    const flag = new Uint8Array(ncode + 2);
    for (const a of pl.stmts) flag[a] |= stSTEP;
    for (const a of pl.breaks) flag[a] |= stBREAK;
    const walk = [];
    do walk.push(flag[vm._vmproc(vm._vmcur(), 2)]);
    while (vm._vmrun(1, 0, -1, -1) === rsPAUSED);
    if (!load(vm, p.object, p.input, 30000)) continue;
    for (let a = 1; a <= ncode; a++) if (flag[a]) vm._vmsetstop(a, flag[a]);
    translate(vm);
    vm._vmsnapgap(200);
    while (vm._vmrun(1e9, 0, -1, -1) === rsPAUSED) vm._vmsnap();
    const rnd = random(n + 3);
    for (let t = 0; t < 20 && walk.length > 1; t++) {
      const k = 1 + rnd(walk.length - 1);
      const lo = Math.max(0, k - [1, 30, 1000][t % 3]);
      const flags = [stSTEP | stBREAK, stBREAK, stSTEP][t % 3];
      let want = -1;
      for (let j = lo; j < k; j++) if (walk[j] & flags) want = j;
      vm._vmrestore(lo);
      let r;
      do {
        r = vm._vmreplay(lo, 0);
        output(vm);
      } while (r === rsPAUSED && vm._vmsteps() < lo);
      assert.equal(r, rsPAUSED, `${p.name}: to ${lo}`);
      assert.equal(vm._vmlastpause(k, flags), want, `${p.name}: flags ${flags} from ${lo} to ${k}`);
      checked++;
    }
  }
  assert.ok(checked > 200, `checked ${checked}`);
});
