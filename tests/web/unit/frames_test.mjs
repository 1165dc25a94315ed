// A snapshot of the machine in the learner's terms: frames as functions at their lines,
// locals by name, the words a frame works with, and addresses as what they point at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { named, whatis, lineof } from '../../../web/src/frames.js';
import { parsemap } from '../../../web/src/sourcemap.js';

// main (one local, n, at 3..9) calls fact (one parameter, n, at 10..18) from 6; fact calls
// itself from 15. Line numbers: main's call on 8, fact's on 5, its test on 3.
const map = parsemap(['map 1', 'file prog.src',
  ...Array.from({ length: 16 }, (_, k) => {
    const a = k + 3;
    const line = a === 6 ? 8 : a === 15 ? 5 : a === 11 ? 3 : a < 10 ? 7 : 4;
    return `word ${a} ${line} 3 ${line} 9 ${a === 11 ? 1 : 0}`;
  }),
  'fun main 3 9 0 1', 'local 1 n 1 7 3', 'fun fact 10 18 1 1', 'local 1 n 1 2 6', 'end'].join('\n'));

const row = (addr, value, frame, offset, local = '') => ({ addr, value, frame, offset, local, fp: false });

test('frames by function and line, locals by name, then the words each works with', () => {
  const s = {
    number: 0, pc: 11,
    frames: [
      { name: 'fact', fp: 3004, call: 15, first: false },
      { name: 'fact', fp: 3002, call: 6, first: false },
      { name: 'main', fp: 3001, call: 1, first: false },
      { name: 'start', fp: 3000, call: 0, first: true },
    ],
    entering: null,
    stack: { rows: [{ ...row(3004, null, 0, 'fp'), fp: true }, row(3003, 1, 0, 'fp-1', '#1'), row(3002, 2, 1, 'fp'), row(3001, 2, 1, 'fp-1', '#1'), row(3000, 2, 2, 'fp-1', '#1')] },
    frame: { outside: false, locals: [] },
  };
  const n = named(s, map);
  assert.deepEqual(n.frames.map((f) => [f.name, f.line, f.at, f.call, f.fp]), [
    ['fact', 'line 3', 11, 15, 3004], ['fact', 'line 5', 15, 6, 3002], ['main', 'line 8', 6, 1, 3001], ['start', '', 1, 0, 3000]]);
  assert.deepEqual(n.frames.map((f) => f.words.map((w) => [w.name, w.value, w.offset, w.addr])), [
    [['n', 1, 'fp-1', 3003]],
    [['n', 2, 'fp-1', 3001], ['', 2, 'fp', 3002]],
    [['n', 2, 'fp-1', 3000]],
    [],
  ]);
  assert.deepEqual([n.rest, n.entering], [[], null]);
  // Without a map: the locals keep their numbers, the lines are unknown.
  const bare = named(s, null);
  assert.deepEqual([bare.frames[0].words[0].name, bare.frames[0].line], ['#1', '']);
});

test('a call that has not begun names its arguments by the parameters they become', () => {
  const s = {
    number: 0, pc: 10,
    frames: [{ name: 'main', fp: 3001, call: 1, first: false }, { name: 'start', fp: 3000, call: 0, first: true }],
    entering: { name: 'fact', args: 1, call: 6 },
    stack: { rows: [row(3001, 4, 0, 'arg', '#1'), row(3000, 4, 0, 'fp-1', '#1')] },
    frame: { outside: false, locals: [] },
  };
  const n = named(s, map);
  assert.deepEqual(n.entering, { name: 'fact', line: 'line 8', call: 6, args: [{ num: 1, value: 4, addr: 3001, name: 'n', offset: 'arg' }] });
  assert.deepEqual([n.frames[0].line, n.frames[0].words.map((w) => w.name)], ['line 8', ['n']]);
});

test('a process\'s shared frame is named by its function, its locals from the stack they lie on', () => {
  const s = {
    number: 2, pc: 7,
    frames: [{ name: 'main', fp: 3001, call: 0, first: true }],
    entering: null,
    stack: { rows: [row(9000, 5, 0, 'fp+5999')] },
    frame: { outside: true, locals: [{ local: '#1', offset: 'fp-1', addr: 3000, value: 3 }] },
  };
  const f = named(s, map).frames[0];
  assert.deepEqual([f.name, f.shared, f.line, f.outside], ['main', true, 'line 7', true]);
  assert.deepEqual(f.words.map((w) => [w.name, w.value, w.addr]), [['n', 3, 3000], ['', 5, 9000]]);
  assert.equal(lineof(map, 2), '');
});

test('an address reads as the global, element or local it points at', () => {
  const s = { globals: [{ name: 'total', addr: 2005, value: 0 }, { name: 'squares', addr: 2006, size: 10, at: 2100, words: [] }] };
  const frames = [{ name: 'fact', locals: [{ name: 'n', addr: 3003 }] }, { name: 'main', locals: [{ name: 'n', addr: 3000 }] }];
  const cases = [[2005, '&total'], [2100, '&squares[0]'], [2103, '&squares[3]'], [2109, '&squares[9]'], [2110, ''], [2006, ''],
    [3003, '&n in fact'], [3000, '&n in main'], [7, '']];
  for (const [v, want] of cases) assert.equal(whatis(v, s, frames), want, String(v));
});
