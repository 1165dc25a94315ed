// The machine pane's snapshot, read from a fake machine that answers the host interface
// (stackvm/host.cpp) from a plain description: processes, call records, memory, symbols.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { snapshot } from '../../../web/src/machinestate.js';

// fakemachine: procs by slot, each { state, number, pc, sp, fp, base, calls }, its calls
// innermost first as { ret, fp, target } (the return address, the caller's fp, the called
// function's address); symbols as { name, type, ref, size, locals }; memory as
// { address: word }; code as { address: instruction text }.
function fakemachine({ procs, cur = 0, symbols, memory = {}, code = {}, steps = 0, error = null }) {
  const strings = [];
  const str = (s) => strings.push(s) - 1; // a "pointer" to a C string
  return {
    UTF8ToString: (p) => strings[p],
    _vmnsym: () => symbols.length,
    _vmsymname: (i) => str(symbols[i].name),
    _vmsym: (i, k) => [symbols[i].type, symbols[i].ref, symbols[i].size, symbols[i].locals ?? 0][k],
    _vmcur: () => cur,
    _vmproc: (s, k) => {
      const p = procs[s];
      return p ? [p.state, p.number, p.pc, p.sp, p.fp, p.base, p.base + 999, p.calls.length][k] : 0;
    },
    _vmframe: (s, i, k) => {
      const c = procs[s].calls[i];
      return [c.ret, c.fp, c.target][k];
    },
    _vmword: (a) => memory[a] ?? 0,
    _vmsteps: () => steps,
    _vminstr: (a) => str(code[a] ?? ''),
    _vmerror: () => str(error?.text ?? ''),
    _vmerrpc: () => error?.pc ?? 0,
    _vmerrproc: () => error?.proc ?? 0,
  };
}

const READY = 1;
const WAITING = 2;
const ENDED = 3;
const ARRAY = 3;
const SCALAR = 4;
const FUNCTION = 6;

// A program of main (one local) and fact (one argument), fact called from main at 6 and
// from itself at 15: startup words at 1 and 2, main from 3, fact from 10.
const symbols = [
  { name: 'count', type: SCALAR, ref: 2005, size: 1 },
  { name: 'fact', type: FUNCTION, ref: 10, size: 1, locals: 1 },
  { name: 'main', type: FUNCTION, ref: 3, size: 0, locals: 1 },
  { name: 'squares', type: ARRAY, ref: 2006, size: 100 },
];
const memory = { 2005: 7, 2006: 2100, 3000: 2, 3001: 2, 3002: 2, 3003: 1 };
for (let i = 0; i < 100; i++) memory[2100 + i] = i * i;
const code = { 10: 'fun.1', 11: 'get.1', 16: 'mul' };
// main's local n at 3000 (its fp 3001), the n it passed to fact at 3001, fact's own n pushed
// at 3002 (fact's fp) and n - 1 at 3003, passed to the inner fact.
const calls = [{ ret: 16, fp: 3002, target: 10 }, { ret: 7, fp: 3001, target: 10 }, { ret: 2, fp: 3000, target: 3 }];

test('inside a call: the frames innermost first, each stack word labelled in its frame', () => {
  // The inner fact has run its fun: its fp is 3004, its local the word below.
  const vm = fakemachine({
    symbols, memory, code, steps: 41,
    procs: [{ state: READY, number: 0, pc: 11, sp: 3003, fp: 3004, base: 3000, calls }],
  });
  const s = snapshot(vm, 'paused');
  assert.deepEqual([s.status, s.steps, s.cur, s.number, s.pc, s.instr], ['paused', 41, 0, 0, 11, 'get.1']);
  assert.deepEqual(s.frames, [
    { name: 'fact', fp: 3004, call: 15, first: false },
    { name: 'fact', fp: 3002, call: 6, first: false },
    { name: 'main', fp: 3001, call: 1, first: false },
    { name: 'start', fp: 3000, call: 0, first: true },
  ]);
  assert.equal(s.entering, null);
  // The current frame's fp lies just above the top, a row of its own.
  assert.deepEqual(s.stack.rows.map((r) => [r.addr, r.value, r.frame, r.offset, r.local, r.fp]), [
    [3004, null, 0, 'fp', '', true],
    [3003, 1, 0, 'fp-1', '#1', false],
    [3002, 2, 1, 'fp', '', false],
    [3001, 2, 1, 'fp-1', '#1', false],
    [3000, 2, 2, 'fp-1', '#1', false],
  ]);
  assert.deepEqual({ ...s.stack, rows: undefined }, { base: 3000, sp: 3003, fp: 3004, depth: 4, rows: undefined, below: 0 });
  assert.deepEqual(s.frame, { name: 'fact', fp: 3004, locals: [{ local: '#1', offset: 'fp-1', addr: 3003, value: 1 }], outside: false });
  assert.deepEqual(s.procs, [{ slot: 0, number: 0, state: 'ready', pc: 11, depth: 4, calls: 3, current: true }]);
  assert.equal(s.error, '');
});

test('at a called function\'s first word the call is entering, its arguments not yet a frame', () => {
  const vm = fakemachine({ symbols, memory, code, procs: [{ state: READY, number: 0, pc: 10, sp: 3003, fp: 3002, base: 3000, calls }] });
  const s = snapshot(vm, 'paused');
  assert.deepEqual(s.entering, { name: 'fact', args: 1, call: 15 });
  assert.deepEqual(s.frames.map((f) => [f.name, f.fp, f.call]), [['fact', 3002, 6], ['main', 3001, 1], ['start', 3000, 0]]);
  assert.deepEqual(s.stack.rows.map((r) => [r.addr, r.frame, r.offset, r.local]), [
    [3003, 0, 'arg', '#1'],
    [3002, 0, 'fp', ''],
    [3001, 0, 'fp-1', '#1'],
    [3000, 1, 'fp-1', '#1'],
  ]);
});

test('globals by name: a scalar\'s value, an array\'s first words from the address it holds', () => {
  const vm = fakemachine({ symbols, memory, procs: [{ state: READY, number: 0, pc: 1, sp: 2999, fp: 3000, base: 3000, calls: [] }] });
  const [count, squares] = snapshot(vm, 'paused').globals;
  assert.deepEqual(count, { name: 'count', addr: 2005, value: 7 });
  assert.deepEqual({ ...squares, words: squares.words.length }, { name: 'squares', addr: 2006, size: 100, at: 2100, words: 64, array: true });
  assert.deepEqual(squares.words.slice(0, 4), [0, 1, 4, 9]);
  assert.equal(squares.words[63], 63 * 63);
});

test('processes in the order of their numbers, free slots left out; an error names its process', () => {
  const procs = [];
  procs[0] = { state: WAITING, number: 0, pc: 7, sp: 3001, fp: 3001, base: 3000, calls: [calls[2]] };
  procs[1] = { state: ENDED, number: 2, pc: 30, sp: 5999, fp: 3002, base: 6000, calls: [] };
  procs[4] = { state: READY, number: 1, pc: 12, sp: 9001, fp: 3002, base: 9000, calls: [] };
  const vm = fakemachine({ symbols, memory, code, procs, cur: 4, error: { text: 'division by zero', pc: 12, proc: 1 } });
  const s = snapshot(vm, 'failed');
  assert.deepEqual(s.procs.map((p) => [p.slot, p.number, p.state, p.depth, p.current]),
    [[0, 0, 'waiting', 2, false], [4, 1, 'ready', 2, true], [1, 2, 'ended', 0, false]]);
  // Process 1 ended and its slot went to process 3: it is listed all the same, as ended.
  const reused = [procs[0], { ...procs[4], number: 3 }, { ...procs[1] }];
  const r = snapshot(fakemachine({ symbols, memory, code, procs: reused, cur: 1 }), 'paused');
  assert.deepEqual(r.procs.map((p) => [p.slot, p.number, p.state, p.pc]), [[0, 0, 'waiting', 7], [-1, 1, 'ended', null], [2, 2, 'ended', 30], [1, 3, 'ready', 12]]);
  assert.equal(s.error, 'stackvm: division by zero at pc 12 in process 1');
  assert.equal(s.errpc, 12);
  // Process 0's error names no process.
  const alone = fakemachine({ symbols, memory, procs: [procs[0]], error: { text: 'division by zero', pc: 12, proc: 0 } });
  assert.equal(snapshot(alone, 'failed').error, 'stackvm: division by zero at pc 12');
  // No error while the machine has not failed.
  assert.deepEqual([snapshot(alone, 'paused').error, snapshot(alone, 'paused').errpc], ['', 0]);
});

test('a process started in a function shares its frame, on the stack of the process that started it', () => {
  // Process 1 runs code of fact, with no calls of its own: its frame is fact's, at fp 3002
  // on process 0's stack; its own stack, from 9000, is empty.
  const procs = [
    { state: READY, number: 0, pc: 16, sp: 3002, fp: 3002, base: 3000, calls: calls.slice(1) },
    { state: READY, number: 1, pc: 12, sp: 8999, fp: 3002, base: 9000, calls: [] },
  ];
  const s = snapshot(fakemachine({ symbols, memory, code, procs, cur: 1 }), 'paused');
  assert.deepEqual(s.frames, [{ name: 'fact', fp: 3002, call: 0, first: true }]);
  assert.deepEqual(s.stack.rows, []);
  assert.equal(s.stack.depth, 0);
  assert.deepEqual(s.frame, { name: 'fact', fp: 3002, locals: [{ local: '#1', offset: 'fp-1', addr: 3001, value: 2 }], outside: true });
});

test('a deep stack shows its top words and counts the rest', () => {
  const vm = fakemachine({ symbols, memory, procs: [{ state: READY, number: 0, pc: 5, sp: 3999, fp: 3001, base: 3000, calls: [calls[2]] }] });
  const st = snapshot(vm, 'paused').stack;
  assert.equal(st.rows.length, 256);
  assert.deepEqual([st.rows[0].addr, st.rows[255].addr, st.depth, st.below], [3999, 3744, 1000, 744]);
  // The words far above main's fp are still main's, counted from its fp.
  assert.deepEqual([st.rows[0].frame, st.rows[0].offset], [0, 'fp+998']);
});
