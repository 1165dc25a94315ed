// The editor's indentation: the block level a line goes back to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { levelbelow, opensblock } from '../../../web/src/lang.js';

test('Backspace goes back to the column of the nearest line above indented less', () => {
  const lines = ['main()', ' while (1)', '', '    // a comment at the left', '    if (x)', '      y = 1', '      z = 2'];
  const at = (k) => lines[k - 1];
  assert.deepEqual([6, 4, 1].map((col) => levelbelow(at, 8, col)), [4, 1, 0]);
  assert.equal(levelbelow(at, 8, 7), 6);
  assert.equal(levelbelow(at, 1, 4), 0);
});

test('a line opens a block after a function head, an if or while with its condition, an else', () => {
  for (const [line, want] of [['main()', true], ['f(a, b) // head', true], ['  if (x < 1)', true], ['  else', true], ['  while (i)', true],
    ['  x = f(1)', false], ['  f(1)', false], ['  if (x) y = 1', false]])
    assert.equal(opensblock(line), want, line);
});
