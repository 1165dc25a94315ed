// The machine pane's state of a load: the option fields read as the command line reads its
// options, the output and trace taken in from the worker's messages, the status line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readoptions, newrun, mustreload, takeio, statusline } from '../../../web/src/panestate.js';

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

test('output and trace: the tails the worker sends, with what came before them', () => {
  const run = newrun(readoptions(fields('', '')));
  const bytes = new TextEncoder().encode('\u00e9t\u00e9\n');
  const io = (output, more = {}) => ({ type: 'progress', output, outputcut: 0, trace: null, tracecut: 0, ...more });
  // A character's last byte still to come shows once it has come.
  assert.deepEqual(takeio(run, io(bytes.slice(0, 1))), { output: '', outputnote: '' });
  assert.deepEqual(takeio(run, io(bytes)), { output: '\u00e9t\u00e9\n', outputnote: '' });
  assert.deepEqual(takeio(run, io(null)), {}, 'nothing changed');
  assert.deepEqual(takeio(run, io(bytes.slice(2), { outputcut: 1000 })),
    { output: 't\u00e9\n', outputnote: 'the last 4 of 1004 bytes' });
  // At the end a character cut short shows as such, and only then.
  const end = newrun(readoptions(fields('', '')));
  assert.equal(takeio(end, io(bytes.slice(0, 1))).output, '');
  assert.deepEqual(takeio(end, { type: 'state', status: 'ended', output: null, trace: null }), { output: '\ufffd', outputnote: '' });
  assert.deepEqual(takeio(end, { type: 'state', status: 'ended', output: null, trace: null }), {});

  assert.deepEqual(takeio(run, io(null, { trace: '1\tcall.main\t0\n' })), { trace: '1\tcall.main\t0\n', tracenote: '1 line' });
  assert.deepEqual(takeio(run, io(null, { trace: 'a\nb\n', tracecut: 7 })), { trace: 'a\nb\n', tracenote: 'the last 2 of 9 lines' });
  assert.deepEqual(takeio(run, io(null, { trace: '' })), { trace: '', tracenote: '0 lines' });
});

test('the status line says where the machine stands and why', () => {
  const at = (status, reason, steps, procs = 1) =>
    ({ status, reason, steps, pc: 7, instr: 'call.f', number: 1, procs: Array(procs).fill({}) });
  const cases = [
    [at('paused', 'loaded', 0), 0, 'ready: pc 7 call.f', 'ok'],
    [at('paused', 'step', 1), 0, 'paused: pc 7 call.f \u00b7 1 step', 'ok'],
    [at('paused', 'step', 2, 2), 0, 'paused: pc 7 call.f in process 1 \u00b7 2 steps', 'ok'],
    [at('paused', 'break', 9), 0, 'at a breakpoint: pc 7 call.f \u00b7 9 steps', 'ok'],
    [at('paused', 'stop', 9), 0, 'stopped: pc 7 call.f \u00b7 9 steps', 'ok'],
    [at('ended', 'end', 9), 0, 'ended \u00b7 9 steps', 'ok'],
    [at('failed', 'end', 9), 0, 'failed \u00b7 9 steps', 'failed'],
    // A run asked for after this report is still going.
    [at('paused', 'step', 9), 1, 'running \u00b7 9 steps', 'running'],
    [at('ended', 'end', 9), 1, 'running \u00b7 9 steps', 'running'],
    [{ status: 'unloaded', error: 'stackvm: not an object file' }, 0, 'not loaded', 'failed'],
  ];
  for (const [s, pending, text, cls] of cases) assert.deepEqual(statusline(s, pending), { text, cls }, text);
  // The source line of the word that runs next comes first, where the map names one.
  assert.equal(statusline(at('paused', 'step', 3), 0, 'line 9').text, 'paused: line 9 \u00b7 pc 7 call.f \u00b7 3 steps');
  assert.equal(statusline(at('paused', 'break', 3, 2), 0, 'line 2').text, 'at a breakpoint: line 2 \u00b7 pc 7 call.f in process 1 \u00b7 3 steps');
});
