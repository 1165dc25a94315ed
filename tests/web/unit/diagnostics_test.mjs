// Reading back what compile -W prints on standard error: the place, the span under the
// carets in characters of its line, the notes of each diagnostic, the counts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parsediagnostics, counts } from '../../../web/src/diagnostics.js';

const lines = ['main()', '  count = coutn + 1', '\tx = "\u00e9t\u00e9" + y', '  while (x < 3', '    x = 1'];

test('a warning and its note, each with its span', () => {
  const text = "p.src:2:11: warning: 'coutn' is read before it is given a value\n" +
    '      count = coutn + 1\n' +
    '              ^^^^^\n' +
    'p.src:5:5: note: this assignment\n' +
    '        x = 1\n' +
    '        ^^^^^\n';
  const list = parsediagnostics(text, lines);
  assert.deepEqual(list, [{
    kind: 'warning', line: 2, col: 11, message: "'coutn' is read before it is given a value",
    span: { line: 2, from: 10, to: 15 },
    notes: [{ kind: 'note', line: 5, col: 5, message: 'this assignment', span: { line: 5, from: 4, to: 9 }, notes: [] }],
  }]);
  assert.deepEqual(counts(list), { errors: 0, warnings: 1 });
});

test('the carets count characters: a tab before them, letters of two bytes within the line', () => {
  // The compiler's column of y counts bytes (13); its place in the line is character 10.
  const text = 'p.src:3:13: warning: y\n    \tx = "\u00e9t\u00e9" + y\n    \t         ^\n';
  assert.deepEqual(parsediagnostics(text, lines)[0].span, { line: 3, from: 10, to: 11 });
});

test('an error placed after its group, the group underlined on the line it opens', () => {
  // The point is on line 5, where the group was found unclosed; the line shown is the
  // group's. A span past a line's end is a place at its end.
  const text = "p.src:5:5: error: missing ')'\n      while (x < 3\n            ^^^^^^\n" +
    "p.src:5:10: error: a value\n        x = 1\n             ^\n";
  const [group, end] = parsediagnostics(text, lines);
  assert.deepEqual(group.span, { line: 4, from: 8, to: 14 });
  assert.deepEqual(end.span, { line: 5, from: 9, to: 9 });
  assert.deepEqual(counts([group, end]), { errors: 2, warnings: 0 });
});

test('a diagnostic about the whole file has no span; a count of lost ones is no diagnostic', () => {
  const text = 'p.src: error: this file is longer than 10000 bytes\np.src: 3 more diagnostics not shown\n';
  assert.deepEqual(parsediagnostics(text, lines), [
    { kind: 'error', line: 0, col: 0, message: 'this file is longer than 10000 bytes', span: null, notes: [] },
  ]);
  assert.deepEqual(parsediagnostics('', lines), []);
});
