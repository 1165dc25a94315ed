// The line colours and what a hover points at: neighbouring code lines apart, a line's items
// by their line, a span's items by lying inside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { linecolours, colourclass, matches, readspan, spanattr, COLOURS } from '../../../web/src/highlight.js';

test('code lines take the palette in turn, so neighbours never share a colour', () => {
  const lines = [2, 3, 5, 6, 7, 9, 10, 11, 12, 14];
  const c = linecolours(lines);
  for (let i = 1; i < lines.length; i++) assert.notEqual(c.get(lines[i]), c.get(lines[i - 1]));
  assert.equal(c.get(lines[COLOURS]), c.get(lines[0]));
  assert.deepEqual([colourclass(c, 3), colourclass(c, 4), colourclass(null, 3)], ['lc lc1', '', '']);
});

test('a line points at its items, a span at those inside it', () => {
  const s = (line, col, endline, endcol) => ({ line, col, endline, endcol });
  const items = [
    { line: 4, span: s(4, 3, 4, 9) }, { line: 4, span: s(4, 7, 4, 9) }, { line: 4, span: null }, { line: 5, span: s(5, 1, 5, 2) },
    { line: 0, span: s(4, 3, 5, 2) },
  ];
  assert.deepEqual(items.map((i) => matches(i, { line: 4 })), [true, true, true, false, false]);
  assert.deepEqual(items.map((i) => matches(i, { span: s(4, 7, 4, 9) })), [false, true, false, false, false]);
  assert.deepEqual(items.map((i) => matches(i, { span: s(4, 1, 5, 9) })), [true, true, false, true, true]);
  assert.deepEqual(readspan(spanattr(s(4, 3, 5, 2))), s(4, 3, 5, 2));
  assert.deepEqual([readspan(''), readspan('0,0,0,0'), spanattr(null)], [null, null, '']);
});
