// A snapshot of the machine in the learner's terms: frames as functions at their lines,
// locals by name, the words a frame works with, and addresses as what they point at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { named, whatis, lineof, errorplace } from '../../../web/src/frames.js';
import { parsemap } from '../../../web/src/sourcemap.js';

// main (one local, n, at 3..9) calls fact (one parameter, n, at 10..18) from 6; fact calls
// itself from 15. Line numbers: main's call on 8, fact's on 5, its test on 3.
const map = parsemap(['map 1', 'object 18 0', 'file prog.src', ...Array(8).fill('src x'),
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

test('a run-time error\'s place, source line, carets and chain, as stackvm prints them with the map', () => {
  const m = parsemap(['map 1', 'object 6 0', 'file prog.src', 'src f(n)', 'src \t return g(n) / n', 'src main()',
    'word 3 3 1 3 6 0', 'word 4 2 4 2 13 0', 'word 5 2 11 2 19 0', 'word 6 1 1 1 4 0',
    'fun main 3 4 0 0', 'fun f 5 6 1 1', 'local 1 n 1 1 3', 'end'].join('\n'));
  // Failing in f at 5, called from main at 4, main called from the start-up word 1.
  const lines = errorplace(m, 5, { total: 2, head: [4, 1], tail: [4, 1] });
  assert.deepEqual(lines, [
    { text: 'prog.src:2:11: in f', line: 2 },
    { text: '    \t return g(n) / n', line: 0 },
    { text: '    \t         ^^^^^^^', line: 0 }, // clipped at the line's end
    { text: 'prog.src:2:4: in main', line: 2 },
  ]);
  // A span over more lines: carets to the end of its first.
  const over = parsemap('map 1\nobject 3 0\nfile p\nsrc ab\nsrc cd\nword 3 1 2 2 1 0\nfun main 3 3 0 0\nend');
  assert.deepEqual(errorplace(over, 3, { total: 0, head: [], tail: [] }).map((l) => l.text), ['p:1:2: in main', '    ab', '     ^']);
  // A word without a span has no place.
  assert.deepEqual(errorplace(m, 1, null), []);
  // A chain of more than twenty places: the innermost ten, the outermost ten.
  const n = 1000;
  const head = Array(20).fill(6);
  const tail = [...Array(19).fill(6), 1];
  const long = errorplace(m, 5, { total: n, head, tail }).map((l) => l.text);
  assert.equal(long.length, 3 + 9 + 1 + 10);
  assert.equal(long[12], `... ${n - 1 - 19} calls left out ...`);
  assert.ok(long.slice(3, 12).concat(long.slice(13)).every((l) => l === 'prog.src:1:1: in f'));
  // Twenty places in all are shown whole.
  const twenty = errorplace(m, 5, { total: 20, head: [...Array(19).fill(6), 1], tail: [...Array(19).fill(6), 1] });
  assert.equal(twenty.length, 3 + 19);
  assert.equal(errorplace(m, 5, { total: 21, head: [...Array(20).fill(6)], tail: [...Array(20).fill(6), 1].slice(-20) }).map((l) => l.text)[12], '... 1 call left out ...');
});
