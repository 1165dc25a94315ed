// The machine's Web Worker: loads an object file into a fresh instance of the machine's
// WebAssembly module and runs it in chunks, so that the page stays responsive and a Stop
// message is seen between two chunks. After each pause it sends the page a snapshot.
import machinemodule from 'wasm:machine';
import { snapshot, loaded } from './machinestate.js';
import { outputtail, putoutput, outputview, tracetail, puttrace, traceview } from './tail.js';
import * as msg from './messages.js';
import {
  rsENDED, rsFAILED, rsPAUSED, dfMEMORY, dfSTACK, dfSLICE, stBREAK, stSTEP, stepNONE, stepINTO, stepOVER, stepOUT,
} from './hostapi.js';


const CHUNK_MS = 15; // a chunk's aim: Stop answers within a few of them
const PROGRESS_MS = 150; // how often a running machine reports its steps and output

const wasm = WebAssembly.compileStreaming(fetch('machine.wasm')).catch(async () =>
  WebAssembly.compile(await (await fetch('machine.wasm')).arrayBuffer()),
);

let vm = null; // the instance of the loaded program
// What the run printed and traced, its latest part only; changed: since the last message.
const io = { output: outputtail(), trace: tracetail(), outchanged: false, tracechanged: false };
let stderr = []; // the machine's other lines on standard error (load errors)
let loading = false;
let gen = 0; // counts Stop and load messages: a run ends when it changes
const CHUNK_FIRST = 20000; // instructions of the first chunk
let chunk = CHUNK_FIRST; // instructions per chunk, adapted to CHUNK_MS
let stmts = new Uint8Array(0); // stmts[a]: a statement begins at code address a
let breaks = new Set(); // the code addresses with a breakpoint, as the machine has them

// errline: a line the machine prints on standard error: a load error while loading, a
// trace line while running.
function errline(line) {
  if (!loading) {
    puttrace(io.trace, line);
    io.tracechanged = true;
  } else stderr.push(line);
}

// drain: what the pane shows of the output and trace, where either changed since the last
// message; the machine's output buffer emptied into io.output first. However much a
// program prints, a message carries no more than the tails.
function drain() {
  const n = vm ? vm._vmoutlen() : 0;
  if (n > 0) {
    const p = vm._vmoutput();
    putoutput(io.output, vm.HEAPU8.subarray(p, p + n));
    vm._vmtake();
    io.outchanged = true;
  }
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
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((inst) => {
        exports = inst.exports;
        receive(inst, module);
      });
      return {};
    },
    print() {},
    printErr: errline,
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
  loading = true;
  stderr = [];
  io.output = outputtail();
  io.trace = tracetail();
  io.outchanged = io.tracechanged = true;
  const obj = vm._malloc(m.object.length + 1);
  const input = vm._malloc(m.input.length + 1);
  vm.HEAPU8.set(m.object, obj);
  vm.HEAPU8.set(m.input, input);
  // Options left out (null) take the command line's defaults.
  const defaults = { memory: vm._vmdefault(dfMEMORY), stack: vm._vmdefault(dfSTACK), slice: vm._vmdefault(dfSLICE) };
  const ok = vm._vmload(obj, m.object.length, m.memory ?? defaults.memory, m.stack ?? defaults.stack,
    m.slice ?? defaults.slice, m.limit ?? -1, m.trace ? 1 : 0, input, m.input.length);
  vm._free(obj);
  vm._free(input);
  loaded(vm);
  loading = false;
  if (!ok) {
    const error = stderr.join('\n');
    vm = null;
    send(msg.state(m.id, drain(), { status: 'unloaded', error, defaults }));
    return;
  }
  stmts = new Uint8Array(vm._vmncode() + 2);
  breaks = new Set();
  for (const a of m.stmts) {
    if (a < 1 || a >= stmts.length) continue;
    stmts[a] = 1;
    vm._vmsetstop(a, stSTEP);
  }
  vm.traced = !!m.trace;
  vm.fast = [false, false];
  fastpath();
  send(msg.state(m.id, drain(), { reason: 'loaded', defaults, fast: vm.fast[0], ...snapshot(vm, 'paused') }));
}

// fastpath: the machine's module of the loaded program as it pauses now (stackvm/wasm.h),
// compiled and put in the machine's table for it to run; none for a program it does not
// translate, which the checked path runs alone, nor for a traced run, which takes the
// checked path. steps: the module for the runs while a step goes on, which looks for its
// end at every statement (made when a step first needs it); the other runs' otherwise.
function fastpath(steps = 0) {
  vm.stepready = false;
  vm.fast[steps] = false;
  if (vm.traced) return;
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

// finish: the snapshot after a run or step (timing: how long a run took, for the benchmark).
function finish(id, r, reason, timing = null) {
  const status = r === rsENDED ? 'ended' : r === rsFAILED ? 'failed' : 'paused';
  send(msg.state(id, drain(), { reason, timing, fast: vm.fast[0], ...snapshot(vm, status) }));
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

// go: a run or a step (messages.js) from where the machine stands, to where the machine
// itself pauses: at a breakpoint, where the step ends (vmstepping), or at the end. It goes
// in chunks of some CHUNK_MS, and ends there, or once gen is no longer g (Stop, or another
// program loaded).
async function go(m, g) {
  if (!vm) return;
  setbreaks(m.breaks);
  const kind = KINDS[m.how] ?? stepNONE;
  if (kind !== stepNONE && !vm.stepready) fastpath(1);
  vm._vmstepping(kind);
  if (m.how === 'instr') {
    finish(m.id, vm._vmrun(1, 0, -1, -1), 'step');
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
    // Aim every chunk at CHUNK_MS, changing its size by at most a factor of 4 at a time; a
    // chunk cut short by a pause says nothing of the speed.
    if (vm._vmsteps() - before >= chunk) {
      const f = Math.min(Math.max(CHUNK_MS / Math.max(c1 - c0, 0.01), 0.25), 4);
      chunk = Math.round(Math.min(Math.max(chunk * f, 1000), 1e9));
    }
    if (r !== rsPAUSED) break;
    const why = vm._vmwhy();
    reason = why === stBREAK ? 'break' : why === stSTEP ? 'step' : '';
    if (reason || gen !== g) break;
    if (c1 - shown > PROGRESS_MS) {
      shown = c1;
      send(msg.progress(m.id, drain(), vm._vmsteps()));
    }
    await nexttask();
  }
  vm._vmstepping(stepNONE);
  finish(m.id, r, r !== rsPAUSED ? 'end' : reason || 'stop', { ms: performance.now() - t0, ran: vm._vmsteps() - steps0 });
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
