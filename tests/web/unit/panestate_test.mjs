// The machine pane's state of a load: the option fields read as the command line reads its
// options, the output and trace taken in from the worker's messages, the status line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readoptions, newrun, mustreload, takeio, statusline, OUTPUT_KEEP, TRACE_KEEP } from '../../../web/src/panestate.js';

const fields = (limit, slice) => ({ limit, slice, trace: false, input: 'in' });

test('the option fields as the command line\'s options, or the command line\'s complaint', () => {
  const cases = [
    // [limit, slice, limit read, slice read] or [limit, slice, error]
    ['', '', null, null],
    [' 250000 ', '7', 250000, 7],
    ['0', '1', 0, 1],
    ['999999999999999', '2147483647', 999999999999999, 2147483647],
    ['12x', '', '--max-steps needs a number, not 12x'],
    ['-1', '', '--max-steps needs a number, not -1'],
    ['1000000000000000', '', '--max-steps needs a number, not 1000000000000000'],
    ['', '0', '--slice needs a number of instructions from 1 to 2147483647, not 0'],
    ['', '2147483648', '--slice needs a number of instructions from 1 to 2147483647, not 2147483648'],
    ['', '1.5', '--slice needs a number of instructions from 1 to 2147483647, not 1.5'],
    ['x', '0', '--max-steps needs a number, not x'],
  ];
  for (const [limit, slice, ...want] of cases) {
    const o = readoptions(fields(limit, slice));
    if (want.length === 1) assert.deepEqual(o, { error: want[0] }, `${limit} ${slice}`);
    else assert.deepEqual(o, { limit: want[0], slice: want[1], trace: false, input: 'in' }, `${limit} ${slice}`);
  }
});

test('a run or step loads again after an end, or before the first step when the options changed', () => {
  const o = readoptions(fields('', ''));
  const other = readoptions(fields('100', ''));
  const bad = readoptions(fields('x', ''));
  const run = (status, steps) => ({ ...newrun(o), state: { status, steps } });
  const cases = [
    [newrun(), o, true], // nothing loaded
    [newrun(o), o, false], // loading, the same options
    [newrun(o), other, true],
    [run('paused', 0), o, false],
    [run('paused', 0), other, true],
    [run('paused', 0), bad, false], // the bad field is told at the load, not here
    [run('paused', 5), other, false], // begun: goes on with the options it was loaded with
    [run('ended', 5), o, true],
    [run('failed', 5), o, true],
    [run('unloaded', 0), o, true],
  ];
  for (const [r, options, want] of cases) assert.equal(mustreload(r, options), want, JSON.stringify([r.state, options]));
});

test('output is decoded across messages, and only its end kept once it grows long', () => {
  const run = newrun(readoptions(fields('', '')));
  const bytes = new TextEncoder().encode('\u00e9t\u00e9\n');
  // A character's bytes split between two messages.
  assert.deepEqual(takeio(run, { output: bytes.slice(0, 1), trace: [], tracecut: 0 }), { output: '' });
  assert.deepEqual(takeio(run, { output: bytes.slice(1), trace: [], tracecut: 0 }), { output: '\u00e9t\u00e9\n' });
  assert.deepEqual(takeio(run, { output: new Uint8Array(0), trace: [], tracecut: 0 }), {});
  const block = new Uint8Array(OUTPUT_KEEP).fill(0x61);
  takeio(run, { output: block, trace: [], tracecut: 0 });
  assert.equal(run.outputcut, false);
  const shown = takeio(run, { output: block, trace: [], tracecut: 0 }).output;
  assert.equal(run.outputcut, true);
  assert.equal(shown, '\u2026\n' + 'a'.repeat(OUTPUT_KEEP));
  assert.equal(takeio(run, { output: new TextEncoder().encode('!'), trace: [], tracecut: 0 }).output.slice(-3), 'aa!');
});

test('the trace keeps its latest lines and counts every one, those the worker dropped too', () => {
  const run = newrun(readoptions(fields('', '')));
  assert.deepEqual(takeio(run, { output: new Uint8Array(0), trace: ['1\tcall.main\t0'], tracecut: 0 }),
    { trace: '1\tcall.main\t0\n', tracecount: '1 line' });
  const lines = Array.from({ length: TRACE_KEEP }, (_, i) => `line ${i}`);
  const shown = takeio(run, { output: new Uint8Array(0), trace: lines, tracecut: 5 });
  assert.equal(run.trace.length, TRACE_KEEP);
  assert.equal(shown.tracecount, `the last ${TRACE_KEEP} of ${TRACE_KEEP + 6} lines`);
  assert.ok(shown.trace.startsWith('line 0\n') && shown.trace.endsWith(`line ${TRACE_KEEP - 1}\n`));
  // Lines dropped with none to show still count.
  assert.equal(takeio(run, { output: new Uint8Array(0), trace: [], tracecut: 3 }).tracecount, `the last ${TRACE_KEEP} of ${TRACE_KEEP + 9} lines`);
});

test('the status line says where the machine stands and why', () => {
  const at = (status, reason, steps, procs = 1) =>
    ({ status, reason, steps, pc: 7, instr: 'call.f', number: 1, procs: Array(procs).fill({}) });
  const cases = [
    [at('paused', 'loaded', 0), 0, 'ready: pc 7 call.f', 'ok'],
    [at('paused', 'step', 1), 0, 'paused: pc 7 call.f \u00b7 1 step', 'ok'],
    [at('paused', 'step', 2, 2), 0, 'paused: pc 7 call.f in process 1 \u00b7 2 steps', 'ok'],
    [at('paused', 'break', 9), 0, 'at the breakpoint: pc 7 call.f \u00b7 9 steps', 'ok'],
    [at('paused', 'stop', 9), 0, 'stopped: pc 7 call.f \u00b7 9 steps', 'ok'],
    [at('ended', 'end', 9), 0, 'ended \u00b7 9 steps', 'ok'],
    [at('failed', 'end', 9), 0, 'failed \u00b7 9 steps', 'failed'],
    // A run asked for after this report is still going.
    [at('paused', 'step', 9), 1, 'running \u00b7 9 steps', 'running'],
    [at('ended', 'end', 9), 1, 'running \u00b7 9 steps', 'running'],
    [{ status: 'unloaded', error: 'stackvm: not an object file' }, 0, 'not loaded', 'failed'],
  ];
  for (const [s, pending, text, cls] of cases) assert.deepEqual(statusline(s, pending), { text, cls }, text);
});
