// The machine's Web Worker: loads an object file into a fresh instance of the machine's
// WebAssembly module and runs it in chunks, so that the page stays responsive and a Stop
// message is seen between two chunks. After each pause it sends the page a snapshot.
import machinemodule from 'wasm:machine';
import { snapshot, loaded, procsof } from './machinestate.js';
import { outputtail, putoutput, outputview, tracetail, puttrace, traceview, TRACE_KEEP } from './tail.js';
import * as msg from './messages.js';
import {
  rsENDED, rsFAILED, rsPAUSED, pfPC, dfMEMORY, dfSTACK, dfSLICE, stBREAK, stSTEP, stepNONE, stepINTO, stepOVER, stepOUT,
} from './hostapi.js';


const CHUNK_MS = 15; // a chunk's aim: Stop answers within a few of them
const PROGRESS_MS = 150; // how often a running machine reports its steps and output

const wasm = WebAssembly.compileStreaming(fetch('machine.wasm')).catch(async () =>
  WebAssembly.compile(await (await fetch('machine.wasm')).arrayBuffer()),
);

let vm = null; // the instance of the loaded program
// What the run printed and traced, its latest part only; changed: since the last message.
const io = { output: outputtail(), trace: tracetail(), outchanged: false, tracechanged: false };
let gen = 0; // counts Stop and load messages: a run ends when it changes
const CHUNK_FIRST = 20000; // instructions of the first chunk
let chunk = CHUNK_FIRST; // instructions per chunk, adapted to CHUNK_MS
let stmts = new Uint8Array(0); // stmts[a]: a statement begins at code address a
let breaks = new Set(); // the code addresses with a breakpoint, as the machine has them
// The run so far, which the timeline spans: the furthest step reached, and how the run ended
// there if it did (the result, or null); at, the result the machine stands at (rsPAUSED, or
// the end); kept, the output at each of the machine's snapshots (vmsnap), by its step, as
// the pane showed it then; snapped, when the last snapshot was taken; thinned, how often the
// machine let every other snapshot go.
const run = { furthest: 0, end: null, at: rsPAUSED, kept: new Map(), snapped: 0, thinned: 0 };
const NOTRACE = 2 ** 52; // a step no run reaches: vmreplay traces none
const SNAP_MS = 10; // the least time between two snapshots

// drain: what the pane shows of the output and trace, where either changed since the last
// message; what the machine holds of either taken into io.output and io.trace first
// (takeoutput). However much a program prints, a message carries no more than the tails.
function takeoutput() {
  const n = vm ? vm._vmoutlen() : 0;
  if (n > 0) {
    const p = vm._vmoutput();
    putoutput(io.output, vm.HEAPU8.subarray(p, p + n));
    vm._vmtake();
    io.outchanged = true;
  }
  const t = vm ? vm._vmtracelen() : 0;
  if (t > 0) {
    const text = vm.UTF8ToString(vm._vmtrace(), t);
    for (let i = 0; i < text.length; ) {
      const e = text.indexOf('\n', i);
      puttrace(io.trace, text.slice(i, e));
      i = e + 1;
    }
    vm._vmtaketrace();
    io.tracechanged = true;
  }
}
function drain() {
  takeoutput();
  const drained = {};
  if (io.outchanged) {
    const v = outputview(io.output);
    drained.output = v.bytes;
    drained.outputcut = v.cut;
  }
  if (io.tracechanged) {
    const v = traceview(io.trace);
    drained.trace = v.text;
    drained.tracecut = v.cut;
  }
  io.outchanged = io.tracechanged = false;
  return drained;
}

// send: a message to the page, its output bytes handed over rather than copied.
const send = (m) => postMessage(m, m.output ? [m.output.buffer] : []);

// machine: the instance of the machine's module, made at the first load; every load after
// it loads its program into the same instance afresh (vmload starts everything again).
let machine = null;
async function newmachine() {
  const module = await wasm;
  let exports = null;
  const instance = await machinemodule({
    // The module is given below: its glue need look for no file beside this worker's code,
    // which has no folder when the worker was started from a blob (the one-file page).
    locateFile: (name) => name,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((inst) => {
        exports = inst.exports;
        receive(inst, module);
      });
      return {};
    },
    print() {},
    printErr() {},
  });
  // The memory and the table of functions that the fast path's module shares (the
  // machine's exports are named by the build, so they are told by their kind).
  instance.memory = Object.values(exports).find((x) => x instanceof WebAssembly.Memory);
  instance.table = Object.values(exports).find((x) => x instanceof WebAssembly.Table);
  instance.slots = [instance.table.grow(2), 0]; // the fast path's two functions go there
  instance.slots[1] = instance.slots[0] + 1;
  return instance;
}

async function load(m) {
  machine ??= await newmachine();
  vm = machine;
  io.output = outputtail();
  io.trace = tracetail();
  io.outchanged = io.tracechanged = true;
  const obj = vm._malloc(m.object.length + 1);
  const input = vm._malloc(m.input.length + 1);
  vm.HEAPU8.set(m.object, obj);
  vm.HEAPU8.set(m.input, input);
  // Options left out (null) take the command line's defaults.
  const defaults = { memory: vm._vmdefault(dfMEMORY), stack: vm._vmdefault(dfSTACK), slice: vm._vmdefault(dfSLICE) };
  vm._vmsetcheck(m.check ? 1 : 0);
  const ok = vm._vmload(obj, m.object.length, m.memory ?? defaults.memory, m.stack ?? defaults.stack,
    m.slice ?? defaults.slice, m.limit ?? -1, m.trace ? 1 : 0, input, m.input.length);
  vm._free(obj);
  vm._free(input);
  loaded(vm);
  if (!ok) {
    const error = `stackvm: ${vm.UTF8ToString(vm._vmloaderror())}`;
    vm = null;
    send(msg.state(m.id, drain(), { status: 'unloaded', error, defaults }));
    return;
  }
  if (m.check && m.map) {
    const bytes = typeof m.map === 'string' ? new TextEncoder().encode(m.map) : m.map;
    const p = vm._malloc(bytes.length + 1);
    vm.HEAPU8.set(bytes, p);
    vm._vmsetmap(p, bytes.length);
    vm._free(p);
  }
  stmts = new Uint8Array(vm._vmncode() + 2);
  breaks = new Set();
  run.furthest = 0;
  run.end = null;
  run.at = rsPAUSED;
  run.kept = new Map([[0, keepoutput()]]); // the load took the first snapshot
  run.thinned = 0;
  for (const a of m.stmts) {
    if (a < 1 || a >= stmts.length) continue;
    stmts[a] = 1;
    vm._vmsetstop(a, stSTEP);
  }
  vm.traced = !!m.trace;
  vm.checked = !!m.check;
  vm.fast = [false, false];
  // Short chunks again: the last program's were sized for its own speed, and a traced run
  // on the checked path given a fast-path chunk would not see Stop for seconds.
  chunk = CHUNK_FIRST;
  fastpath();
  finish(m.id, rsPAUSED, 'loaded', { defaults });
}

// fastpath: the machine's module of the loaded program as it pauses now (stackvm/wasm.h),
// compiled and put in the machine's table for it to run; none for a program it does not
// translate, which the checked path runs alone, nor for a traced run, which takes the
// checked path. steps: the module for the runs while a step goes on, which looks for its
// end at every statement (made when a step first needs it); the other runs' otherwise.
function fastpath(steps = 0) {
  vm.stepready = false;
  vm.fast[steps] = false;
  if (vm.traced || vm.checked) return; // the checked path keeps the check's tags
  const n = vm._vmjitmake(steps);
  if (!n) return;
  const p = vm._vmjitbytes();
  let instance;
  try {
    const module = new WebAssembly.Module(vm.HEAPU8.slice(p, p + n));
    instance = new WebAssembly.Instance(module, { m: { memory: vm.memory, table: vm.table } });
  } catch {
    return; // a module this browser does not compile: the checked path runs alone
  }
  vm.table.set(vm.slots[steps], instance.exports.run);
  vm._vmjitset(vm.slots[steps], steps);
  vm.stepready = steps === 1;
  vm.fast[steps] = true;
  // The browser compiles the new code quickly first and well later, for the calls after
  // its first: short chunks until then.
  chunk = CHUNK_FIRST;
}

// A task of its own between two chunks, so that a message from the page gets its turn.
const channel = new MessageChannel();
const waiters = [];
channel.port1.onmessage = () => waiters.shift()();
const nexttask = () => new Promise((done) => {
  waiters.push(done);
  channel.port2.postMessage(0);
});

// finish: the snapshot after a load, a run or a step (timing: how long a run took, for the
// benchmark; back: after a step back or a jump; defaults: after a load).
function finish(id, r, reason, { timing = null, back = false, defaults = null } = {}) {
  const status = r === rsENDED ? 'ended' : r === rsFAILED ? 'failed' : 'paused';
  const steps = vm._vmsteps();
  run.at = r;
  if (steps >= run.furthest) {
    if (steps > run.furthest || r !== rsPAUSED) run.end = r === rsPAUSED ? null : r;
    run.furthest = steps;
  }
  // The timeline: the run so far, and the memory its snapshots take.
  const timeline = { furthest: run.furthest, ended: run.end !== null, snaps: vm._vmnsnaps(), snapbytes: vm._vmsnapbytes(), thinned: run.thinned };
  const more = defaults ? { defaults } : {};
  send(msg.state(id, drain(), { reason, back, timing, fast: vm.fast[0], checked: vm.checked, timeline, memhash: vm._vmmemhash(), ...more, ...snapshot(vm, status) }));
}

// keepoutput: the output's tail as it stands, for a snapshot: the latest bytes kept (the
// pane's share of them) and how many were printed in all.
function keepoutput() {
  const t = io.output;
  return { bytes: t.buf.slice(Math.max(0, t.len - t.keep), t.len), total: t.total };
}

// snap: a snapshot of the machine when one is due, the output so far kept with it; those
// the machine let go (thinning them) are let go here too. Not within SNAP_MS of the last:
// the first chunks of a run are short, and a snapshot compares all of memory.
function snap() {
  takeoutput();
  const now = performance.now();
  if (now - run.snapped < SNAP_MS || !vm._vmsnap()) return;
  run.snapped = now;
  const n = vm._vmnsnaps();
  run.kept.set(vm._vmsnapat(n - 1), keepoutput());
  if (run.kept.size > n) {
    run.thinned++;
    const held = new Set();
    for (let i = 0; i < n; i++) held.add(vm._vmsnapat(i));
    for (const k of run.kept.keys()) if (!held.has(k)) run.kept.delete(k);
  }
}

// reach: the machine at step k of the run as it stood there going forward: the last
// snapshot at or before it restored, with the output kept with it, and the steps between
// run again. A traced load runs its last TRACE_KEEP steps with the trace, the pane's whole
// tail (a line per step). atend: at the step the run ended at, the end itself (which, for
// the step limit or a fall past the last word, is a step of no instruction).
function reach(k, atend = false) {
  const tracefrom = vm.traced ? Math.max(0, k - TRACE_KEEP) : NOTRACE;
  const s = vm._vmrestore(Math.min(k, tracefrom));
  const o = run.kept.get(s);
  io.output = outputtail();
  putoutput(io.output, o.bytes);
  io.output.total = o.total;
  io.outchanged = true;
  if (vm.traced) {
    io.trace = tracetail();
    io.trace.total = tracefrom;
    io.tracechanged = true;
  }
  const r = replay(k, tracefrom);
  return r === rsPAUSED && atend && run.end !== null ? vm._vmrun(1, 0, -1, -1) : r;
}

// replay: on to step k with no pause, the output taken at each MiB the machine hands over.
function replay(k, tracefrom) {
  let r;
  do {
    r = vm._vmreplay(k, tracefrom);
    takeoutput();
  } while (r === rsPAUSED && vm._vmsteps() < k);
  return r;
}

// lastpause: the last step before k at which the machine stood before a word with any of
// flags (a statement, a breakpoint), looked for window by window backwards, each from the
// snapshot before it; -1 for none, null when Stop or a load came first.
async function lastpause(k, flags, g) {
  if (flags & stSTEP && !vm.stepready) fastpath(1);
  for (let hi = k, w = 256; hi > 0; w *= 4) {
    const lo = Math.max(0, hi - w);
    vm._vmrestore(lo);
    replay(lo, NOTRACE);
    const j = vm._vmlastpause(hi, flags);
    if (j >= 0) return j;
    hi = lo;
    await nexttask();
    if (gen !== g) return null;
  }
  return -1;
}

// back: a step back by statement (how 'back', to where a Step would have stopped last) or by
// instruction ('backinstr'), Run back ('backrun': to the last breakpoint before, or the
// start), or a jump to step m.step ('to'; past the furthest step, a run on to it). From the
// run's end, the state before it comes first.
async function back(m, g) {
  const k = vm._vmsteps();
  const atend = run.at !== rsPAUSED;
  let to;
  let end = false;
  if (m.how === 'to') {
    to = Math.max(0, Math.floor(m.step));
    if (to > run.furthest) return forwardto(m, g, to);
    end = to === run.furthest;
  } else if (m.how === 'backinstr') {
    // An end that ran no instruction (the step limit, a fall past the last word) has the
    // state at its own step before it.
    to = atend && reach(k) === rsPAUSED ? k : k - 1;
  } else {
    const flags = m.how === 'back' ? stSTEP | stBREAK : stBREAK;
    const j = m.how === 'backrun' && breaks.size === 0 ? -1 : await lastpause(atend ? k + 1 : k, flags, g);
    if (j === null) return finish(m.id, reach(k, atend), 'stop', { back: true });
    to = j;
  }
  arrived(m.id, reach(Math.max(0, to), end));
}

// arrived: the machine shown where a step back or a jump took it, with the reason a run
// forward would have stopped there for: the load's at the start, a breakpoint's at one.
function arrived(id, r) {
  const pc = vm._vmproc(vm._vmcur(), pfPC);
  const reason = r !== rsPAUSED ? 'end' : vm._vmsteps() === 0 ? 'loaded' : breaks.has(pc) ? 'break' : 'step';
  finish(id, r, reason, { back: true });
}

// forwardto: on from the furthest step to step `to`, with no pause (a link's step), in
// chunks as a run goes, a snapshot due after each.
async function forwardto(m, g, to) {
  let r = reach(run.furthest, true);
  let shown = performance.now();
  while (r === rsPAUSED && vm._vmsteps() < to && gen === g) {
    const [before, c0] = [vm._vmsteps(), performance.now()];
    r = vm._vmreplay(Math.min(to, before + chunk), vm.traced ? 0 : NOTRACE);
    adapt(vm._vmsteps() - before, performance.now() - c0);
    snap();
    if (performance.now() - shown > PROGRESS_MS) {
      shown = performance.now();
      send(msg.progress(m.id, drain(), vm._vmsteps(), procsof(vm)));
    }
    await nexttask();
  }
  if (r === rsPAUSED && vm._vmsteps() < to) finish(m.id, r, 'stop', { back: true });
  else arrived(m.id, r);
}

// setbreaks: the machine's breakpoints made the page's (addresses), each word keeping its
// statement's pause.
function setbreaks(want) {
  const next = new Set(want);
  let changed = false;
  for (const a of breaks) if (!next.has(a)) {
    vm._vmsetstop(a, stmts[a] ? stSTEP : 0);
    changed = true;
  }
  for (const a of next) if (!breaks.has(a)) {
    vm._vmsetstop(a, stBREAK | (stmts[a] ? stSTEP : 0));
    changed = true;
  }
  breaks = next;
  if (changed) fastpath(); // made with the old breakpoints, it was put aside
}

const KINDS = { run: stepNONE, step: stepINTO, over: stepOVER, out: stepOUT, instr: stepNONE };

// adapt: the chunk's size after a chunk that ran `ran` instructions in ms milliseconds, aimed
// at CHUNK_MS, changing by at most a factor of 4 at a time; a chunk cut short by a pause
// says nothing of the speed.
function adapt(ran, ms) {
  if (ran < chunk) return;
  const f = Math.min(Math.max(CHUNK_MS / Math.max(ms, 0.01), 0.25), 4);
  chunk = Math.round(Math.min(Math.max(chunk * f, 1000), 1e9));
}

// go: a run or a step (messages.js) from where the machine stands, to where the machine
// itself pauses: at a breakpoint, where the step ends (vmstepping), or at the end. It goes
// in chunks of some CHUNK_MS, a snapshot due after each, and ends there, or once gen is no
// longer g (Stop, or another program loaded). The steps back and the jumps are back's.
async function go(m, g) {
  if (!vm) return;
  setbreaks(m.breaks);
  if (msg.BACKS.has(m.how)) return back(m, g);
  const kind = KINDS[m.how] ?? stepNONE;
  if (kind !== stepNONE && !vm.stepready) fastpath(1);
  vm._vmstepping(kind);
  if (m.how === 'instr') {
    const r = vm._vmrun(1, 0, -1, -1);
    snap();
    // Before a breakpoint's word the machine is at that breakpoint, as a Step or a Run that
    // stopped there says, and as the same step reached again by going back says.
    const pc = vm._vmproc(vm._vmcur(), pfPC);
    finish(m.id, r, r === rsPAUSED && breaks.has(pc) ? 'break' : 'step');
    return;
  }
  const t0 = performance.now();
  const steps0 = vm._vmsteps();
  let shown = t0;
  let r = rsPAUSED;
  let reason = '';
  for (;;) {
    const c0 = performance.now();
    const before = vm._vmsteps();
    r = vm._vmrun(chunk, 0, -1, -1);
    const c1 = performance.now();
    snap();
    adapt(vm._vmsteps() - before, c1 - c0);
    if (r !== rsPAUSED) break;
    const why = vm._vmwhy();
    reason = why === stBREAK ? 'break' : why === stSTEP ? 'step' : '';
    if (reason || gen !== g) break;
    if (c1 - shown > PROGRESS_MS) {
      shown = c1;
      send(msg.progress(m.id, drain(), vm._vmsteps(), procsof(vm)));
    }
    await nexttask();
  }
  vm._vmstepping(stepNONE);
  finish(m.id, r, r !== rsPAUSED ? 'end' : reason || 'stop', { timing: { ms: performance.now() - t0, ran: vm._vmsteps() - steps0 } });
}

// Loads and runs one after the other; Stop (and a load) is seen at once, by the run's next
// chunk.
let queue = Promise.resolve();
onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case msg.LOAD:
      gen++;
      queue = queue.then(() => load(m));
      break;
    case msg.GO: {
      const g = gen;
      queue = queue.then(() => go(m, g));
      break;
    }
    case msg.STOP:
      gen++;
      break;
  }
};
