// The machine pane's view of a snapshot: the stack by frames, the processes, the globals and
// the timeline, read back from the HTML text as a learner reads the tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stackof, stackhtml, procshtml, globalshtml, timelineof } from '../../../web/src/machineview.js';
import { named } from '../../../web/src/frames.js';
import { parsemap } from '../../../web/src/sourcemap.js';

// rows: a table's HTML text as its rows, each the texts of its cells (entities read back).
const unescape = (t) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
const rows = (h) => String(h).split('<tr').slice(1).map((r) =>
  [...r.matchAll(/<t[dh][^>]*>(.*?)<\/t[dh]>/g)].map((m) => unescape(m[1].replace(/<[^>]*>/g, ''))));

// main (one local, n) calls fact (one parameter, n) from 6, on line 8; fact's test on line 3,
// its head on line 4 (with the `ret` it ends with, at 18), its last line 5.
const map = parsemap(['map 1', 'object 18 0', 'file prog.src', ...Array(8).fill('src x'),
  ...Array.from({ length: 16 }, (_, k) => {
    const a = k + 3;
    const line = a === 6 ? 8 : a === 11 ? 3 : a === 15 ? 5 : a < 10 ? 7 : 4;
    return `word ${a} ${line} 3 ${line} 9 0`;
  }),
  'fun main 3 9 0 1', 'local 1 n 1 7 3', 'fun fact 10 18 1 1', 'local 1 n 1 2 6', 'end'].join('\n'));
const row = (addr, value, frame, offset, local = '') => ({ addr, value, frame, offset, local, fp: false });

test('the stack shows each frame at its line with its words, then what no frame holds', () => {
  const base = {
    number: 0, pc: 11,
    frames: [{ name: 'fact', fp: 3002, call: 6, first: false }, { name: 'main', fp: 3001, call: 1, first: false }, { name: 'start', fp: 3000, call: 0, first: true }],
    entering: null, frame: { outside: false, locals: [] },
  };
  const cases = [
    {
      what: 'two frames, a word worked with, words below the frames and deeper ones',
      stack: { depth: 300, sp: 3003, fp: 3002, below: 296, rows: [row(3003, 9, 0, 'fp+1'), row(3002, 5, 0, 'fp'), row(3001, 4, 0, 'fp-1', '#1'), row(3000, 4, 1, 'fp-1', '#1'), row(2999, 7, null, '')] },
      head: 'process 0: 300 words, sp 3003, fp 3002',
      want: [['fact, line 3 · called from line 8 (the call at 6), fp 3002'], ['n', '4', 'fp-1', '3001'], ['', '5', 'fp', '3002'], ['', '9', 'fp+1', '3003'],
        ['main, line 8 · called by the start-up code at 1, fp 3001'], ['n', '4', 'fp-1', '3000'], ['start · fp 3000'],
        ['below the frames'], ['', '7', '', '2999'], ['… 296 deeper words']],
    },
    {
      what: 'an empty stack',
      stack: { depth: 0, sp: 2999, fp: 3000, below: 0, rows: [] },
      head: 'process 0: 0 words, sp 2999, fp 3000',
      want: [['fact, line 3 · called from line 8 (the call at 6), fp 3002'], ['main, line 8 · called by the start-up code at 1, fp 3001'], ['start · fp 3000'], ['empty']],
    },
  ];
  for (const c of cases) {
    const s = { ...base, stack: c.stack };
    assert.equal(stackof(s), c.head, c.what);
    assert.deepEqual(rows(stackhtml(s, named(s, map), map)), c.want, c.what);
  }
  // A call whose function has not begun, and a frame shared with the process that started
  // this one.
  const entering = { ...base, pc: 10, frames: base.frames.slice(1), entering: { name: 'fact', args: 1, call: 6 },
    stack: { depth: 2, sp: 3001, fp: 3001, below: 0, rows: [row(3001, 4, 0, 'arg', '#1'), row(3000, 4, 0, 'fp-1', '#1')] } };
  assert.deepEqual(rows(stackhtml(entering, named(entering, map), map)).slice(0, 2), [['calling fact, called from line 8 (the call at 6)'], ['n', '4', 'arg', '3001']]);
  const shared = { number: 2, pc: 7, frames: [{ name: 'main', fp: 3001, call: 0, first: true }], entering: null,
    stack: { depth: 1, sp: 9000, fp: 3001, below: 0, rows: [row(9000, 5, 0, 'fp+5999')] },
    frame: { outside: true, locals: [{ local: '#1', offset: 'fp-1', addr: 3000, value: 3 }] } };
  assert.deepEqual(rows(stackhtml(shared, named(shared, map), map)), [['main, shared frame, line 7 · fp 3001'],
    ['on the stack of the process that started this one'], ['n', '3', 'fp-1', '3000'], ['', '5', 'fp+5999', '9000']]);
});

test('the processes each at their pc and line, a waiting one where it waits, the running one marked, an ended one without', () => {
  const s = { procs: [
    { number: 0, state: 'waiting', pc: 6, depth: 3, calls: 2, current: false },
    { number: 1, state: 'ended', pc: null, depth: null, calls: null, current: false },
    { number: 2, state: 'ready', pc: 11, depth: 1, calls: 0, current: true },
    { number: 3, state: 'ready', pc: 2, depth: 0, calls: 0, current: false },
    // Waiting at the `ret` fact ends with, whose span is fact's head (line 4): at its last line.
    { number: 4, state: 'waiting', pc: 18, depth: 2, calls: 1, current: false },
  ] };
  const html = String(procshtml(s, map));
  assert.deepEqual(rows(html), [['proc', 'state', 'pc', 'depth', 'calls', 'at'],
    ['0', 'waiting', '6', '3', '2', 'line 8'], ['1', 'ended', '', '', '', ''], ['▶ 2', 'ready', '11', '1', '0', 'line 3'], ['3', 'ready', '2', '0', '0', ''],
    ['4', 'waiting', '18', '2', '1', 'line 5, the end of fact']]);
  assert.equal(html.match(/class="cur"/g).length, 1);
});

test('the globals by name: a scalar, an array cut short, none', () => {
  const s = { globals: [{ name: 'total', addr: 2005, value: -3 }, { name: 'sq', addr: 2006, size: 70, at: 2100, words: [1, 4, 9] }] };
  const html = String(globalshtml(s));
  assert.deepEqual(rows(html), [['name', 'value', 'addr'], ['total', '-3', '2005'], ['sq[70]', '149… 67 more', '2100']]);
  assert.match(html, /title="sq\[2\] at 2102">9</);
  assert.deepEqual(rows(globalshtml({ globals: [] })), [['no globals']]);
});

test('the timeline spans the run so far, and says where it ended', () => {
  const cases = [
    [{ status: 'unloaded', steps: 0, timeline: { furthest: 9, ended: false } }, { max: 0, value: 0, text: '' }],
    [{ status: 'paused', steps: 0 }, { max: 0, value: 0, text: '' }],
    [{ status: 'paused', steps: 4, timeline: { furthest: 9, ended: false } }, { max: 9, value: 4, text: 'step 4 of 9' }],
    [{ status: 'ended', steps: 9, timeline: { furthest: 9, ended: true } }, { max: 9, value: 9, text: 'step 9 of 9, the end' }],
  ];
  for (const [s, want] of cases) assert.deepEqual(timelineof(s), want, JSON.stringify(s));
});
