// The machine's Web Worker: loads an object file into a fresh instance of the machine's
// WebAssembly module and runs it in chunks, so that the page stays responsive and a Stop
// message is seen between two chunks. After each pause it sends the page a snapshot.
import machinemodule from 'wasm:machine';
import { snapshot, loaded } from './machinestate.js';
import { outputtail, putoutput, outputview, tracetail, puttrace, traceview } from './tail.js';
import * as msg from './messages.js';
import {
  rsENDED, rsFAILED, rsPAUSED, psENDED, pfSTATE, pfNUMBER, pfPC, pfCALLS, ffRETURN, dfMEMORY, dfSTACK,
  dfSLICE,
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
  instance.slot = instance.table.grow(1);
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
  vm.breaks = ''; // the breakpoints the machine has, as setbreaks writes them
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
  for (const a of m.stmts) if (a >= 1 && a < stmts.length) stmts[a] = 1;
  vm.traced = !!m.trace;
  if (!vm.traced) fastpath();
  send(msg.state(m.id, drain(), { reason: 'loaded', defaults, ...snapshot(vm, 'paused') }));
}

// fastpath: the machine's module of the loaded program, translated with the breakpoints it
// has (stackvm/wasm.h), compiled and put in the machine's table for it to run; none for a
// program it does not translate, which the checked path runs alone. A traced run takes
// the checked path, and makes none.
function fastpath() {
  const n = vm._vmjitmake();
  if (!n) return;
  const p = vm._vmjitbytes();
  const module = new WebAssembly.Module(vm.HEAPU8.slice(p, p + n));
  const instance = new WebAssembly.Instance(module, { m: { memory: vm.memory, table: vm.table } });
  vm.table.set(vm.slot, instance.exports.run);
  vm._vmjitset(vm.slot);
  // The browser compiles the new code quickly first and well later, for the calls after
  // its first: short chunks until then.
  chunk = CHUNK_FIRST;
}

// setbreaks: the machine's breakpoints made those at the addresses of list, and the fast
// path made again for them when they changed.
function setbreaks(list) {
  const key = [...list].sort((a, b) => a - b).join(',');
  if (key === vm.breaks) return;
  vm.breaks = key;
  const p = vm._malloc(4 * list.length + 4);
  list.forEach((a, k) => { vm.HEAP32[(p >> 2) + k] = a; });
  const changed = vm._vmbreaks(p, list.length);
  vm._free(p);
  if (changed && !vm.traced) fastpath();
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
  send(msg.state(id, drain(), { reason, timing, ...snapshot(vm, status) }));
}

const P = (s, k) => vm._vmproc(s, k);

// aim: what a go aims at, from where the machine stands: the slot s and its active calls
// calls of the process the step began in; arrived() says 'step' once the machine stands
// where the step ends, 'break' at a breakpoint, '' elsewhere. A step that began in a
// process that has ended since stops at the next statement of any process.
function aim(how, breaks) {
  const s = vm._vmcur();
  const calls = P(s, pfCALLS);
  const number = P(s, pfNUMBER);
  return {
    s,
    calls,
    arrived() {
      const c = vm._vmcur();
      const pc = P(c, pfPC);
      if (breaks.has(pc)) return 'break';
      const same = c === s && P(c, pfNUMBER) === number;
      const gone = !same && (P(s, pfSTATE) === psENDED || P(s, pfNUMBER) !== number);
      switch (how) {
        case 'step': return stmts[pc] ? 'step' : '';
        case 'over': return stmts[pc] && ((same && P(c, pfCALLS) <= calls) || gone) ? 'step' : '';
        case 'out': return (same && P(c, pfCALLS) < calls) || (gone && stmts[pc]) ? 'step' : '';
        default: return '';
      }
    },
  };
}

// go: a run or a step (messages.js) from where the machine stands. A run, a step over the
// call the step stands at and a step out of the call it is in are left to the machine's
// own pauses: before a breakpoint (the machine keeps them, vmbreaks), at an address in a
// process with as many calls; anything else runs a word at a time, asking after each
// whether it has arrived. Either goes in chunks of some CHUNK_MS and ends at a pause of the
// machine, or once gen is no longer g (Stop, or another program loaded).
async function go(m, g) {
  if (!vm) return;
  setbreaks(m.breaks);
  if (m.how === 'instr') {
    finish(m.id, vm._vmrun(1, 0, -1, -1), 'step');
    return;
  }
  const breaks = new Set(m.breaks);
  const a = aim(m.how, breaks);
  const t0 = performance.now();
  const steps0 = vm._vmsteps();
  let shown = t0;
  let r = rsPAUSED;
  let reason = '';
  while (!reason) {
    const c0 = performance.now();
    let pauseat = null;
    const pc = P(a.s, pfPC);
    if (m.how === 'run') pauseat = { pc: 0, slot: -1, depth: -1 };
    else if (vm._vmcur() === a.s && m.how === 'over' && vm._vmcallat(pc) && P(a.s, pfCALLS) === a.calls)
      pauseat = { pc: pc + 1, slot: a.s, depth: a.calls };
    else if (vm._vmcur() === a.s && m.how === 'out' && a.calls > 0 && P(a.s, pfCALLS) === a.calls)
      pauseat = { pc: vm._vmframe(a.s, 0, ffRETURN), slot: a.s, depth: a.calls - 1 };
    if (pauseat) {
      r = vm._vmrun(chunk, pauseat.pc, pauseat.slot, pauseat.depth);
      const c1 = performance.now();
      // Aim every chunk at CHUNK_MS, changing its size by at most a factor of 4 at a time.
      const f = Math.min(Math.max(CHUNK_MS / Math.max(c1 - c0, 0.01), 0.25), 4);
      chunk = Math.round(Math.min(Math.max(chunk * f, 1000), 1e9));
      if (r !== rsPAUSED) break;
      // Before a breakpoint once a word has run (a chunk's end there too: the next would run
      // that word), or where the step aims.
      const c = vm._vmcur();
      const there = P(c, pfPC) === pauseat.pc && (pauseat.slot < 0 || pauseat.slot === c) && (pauseat.depth < 0 || pauseat.depth === P(c, pfCALLS));
      if (vm._vmsteps() > steps0 && breaks.has(P(c, pfPC))) reason = 'break';
      else if (there && pauseat.pc) reason = a.arrived() || (m.how === 'out' ? 'step' : '');
    } else {
      // A word at a time, for CHUNK_MS.
      for (let n = 0; ; n++) {
        r = vm._vmrun(1, 0, -1, -1);
        if (r !== rsPAUSED) break;
        reason = a.arrived();
        if (reason || ((n & 1023) === 1023 && performance.now() - c0 > CHUNK_MS)) break;
      }
      if (r !== rsPAUSED) break;
    }
    if (reason || gen !== g) break;
    const c1 = performance.now();
    if (c1 - shown > PROGRESS_MS) {
      shown = c1;
      send(msg.progress(m.id, drain(), vm._vmsteps()));
    }
    await nexttask();
  }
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
