// The map of source positions read back, and what the page asks of it: the function at an
// address, a local by offset, where a line's breakpoint stops, spans within spans, and byte
// columns turned into the editor's offsets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  readmap, mapbytes, parsemap, funat, funnamed, localname, localat, linewords, breakwords, codelines, within, charoffset, spanoffsets, spancols,
} from '../../../web/src/sourcemap.js';

// The map of docs/machine.md's sample, with a record of a kind this reader does not know.
const text = `map 1
object 20 84a2f221162be714
file sample.src
src sum(a, b)
src   c = a + b
src   return c
src 
src main()
src   x = sum(2, 5)
src   print(x, "\\n")
word 3 5 1 5 6 0
word 4 6 3 6 15 1
word 5 6 14 6 14 0
word 6 6 7 6 15 0
word 7 6 3 6 15 0
word 8 7 3 7 16 1
word 9 7 9 7 9 0
word 10 7 12 7 15 0
word 11 7 12 7 15 0
word 12 5 1 5 6 0
word 13 1 1 1 9 0
word 14 2 3 2 11 1
word 15 2 11 2 11 0
word 16 2 7 2 11 0
word 17 2 3 2 11 0
word 18 3 3 3 10 1
word 19 3 3 3 10 0
word 20 1 1 1 9 0
future 1 2 3
fun main 3 12 0 1
local 1 x 1 6 3
fun sum 13 20 2 3
local 1 a 3 1 5
local 2 b 2 1 8
local 3 c 1 2 3
end
`;

// small: a map of code words 3 to last over a source of n lines, with these records.
const small = (last, n, records) => `map 1\nobject ${last} 0\nfile t.src\n${'src x\n'.repeat(n)}${records}end\n`;

test('a map reads back into its words, functions and locals', () => {
  const m = parsemap(text);
  assert.deepEqual([m.last, m.hash, m.file, m.source.length], [20, '84a2f221162be714', 'sample.src', 7]);
  assert.equal(m.source[5], '  x = sum(2, 5)');
  assert.equal(m.source[3], '');
  assert.equal(m.words[1], undefined);
  assert.deepEqual(m.words[6], { line: 6, col: 7, endline: 6, endcol: 15, stmt: false });
  assert.deepEqual(m.words[14], { line: 2, col: 3, endline: 2, endcol: 11, stmt: true });
  assert.deepEqual(m.funs.map((f) => [f.name, f.first, f.last, f.params, f.nlocals, f.locals.length]), [['main', 3, 12, 0, 1, 1], ['sum', 13, 20, 2, 3, 3]]);
  assert.deepEqual(m.funs[1].locals[2], { num: 3, name: 'c', offset: 1, line: 2, col: 3 });
  assert.equal(parsemap('not a map'), null);
  assert.equal(parsemap(null), null);
});

test('the function at an address, a local by number and by frame offset', () => {
  const m = parsemap(text);
  assert.deepEqual([funat(m, 2), funat(m, 3)?.name, funat(m, 12)?.name, funat(m, 13)?.name, funat(m, 20)?.name, funat(m, 21)],
    [null, 'main', 'main', 'sum', 'sum', null]);
  const sum = funnamed(m, 'sum');
  assert.deepEqual([localname(sum, 1), localname(sum, 3), localname(sum, 4), localname(null, 1)], ['a', 'c', '', '']);
  assert.deepEqual([localat(sum, 3)?.name, localat(sum, 1)?.name, localat(sum, 4)], ['a', 'c', null]);
  assert.equal(funnamed(m, 'nosuch'), null);
});

test('a line breakpoint stops at its first statement, not at a jump into a loop\'s test on the line', () => {
  const m = parsemap(text);
  assert.deepEqual([linewords(m, 6), linewords(m, 2), linewords(m, 1), linewords(m, 4)], [[4], [14], [], []]);
  // A while line: its first word jumps to its test, also on the line and a statement.
  const loop = parsemap(small(6, 4, 'word 3 2 3 4 9 1\nword 4 3 5 3 9 1\nword 5 2 10 2 14 1\nword 6 2 14 2 14 0\n'));
  assert.deepEqual(linewords(loop, 2), [3, 5]);
  assert.deepEqual(breakwords(loop, { 3: 5 }, 2), [5]);
  assert.deepEqual(breakwords(loop, { 3: 4 }, 2), [3]); // a jump elsewhere is the line's first
  // Two statements on a line: the first.
  const two = parsemap(small(5, 2, 'word 3 2 3 2 7 1\nword 4 2 7 2 7 0\nword 5 2 10 2 14 1\n'));
  assert.deepEqual(breakwords(two, [], 2), [3]);
  assert.deepEqual(breakwords(two, [], 1), []);
  assert.deepEqual(codelines(m), [1, 2, 3, 5, 6, 7]);
});

test('spans within spans', () => {
  const s = (line, col, endline, endcol) => ({ line, col, endline, endcol });
  const stmt = s(6, 3, 6, 15);
  for (const [inner, outer, want] of [
    [s(6, 7, 6, 15), stmt, true], [stmt, stmt, true], [s(6, 2, 6, 9), stmt, false], [s(6, 14, 6, 16), stmt, false],
    [s(7, 3, 7, 4), s(5, 1, 9, 2), true], [s(5, 1, 5, 3), s(5, 2, 9, 2), false], [s(9, 1, 9, 2), s(5, 2, 9, 2), true],
    [null, stmt, false], [s(0, 0, 0, 0), stmt, false],
  ]) assert.equal(within(inner, outer), want, JSON.stringify([inner, outer]));
  assert.deepEqual([spancols(stmt), spancols(s(2, 3, 4, 9))], ['6:3-15', '2:3-4:9']);
});

test('byte columns become the editor\'s offsets, past characters of two, three and four bytes', () => {
  const line = 'x = "\u00e9\u20ac\u{1F600}" + y';
  // Bytes: x1 sp2 =3 sp4 "5 é6-7 €8-10 😀11-14 "15 sp16 +17 sp18 y19
  for (const [col, off] of [[1, 0], [5, 4], [6, 5], [8, 6], [11, 7], [15, 9], [19, 13], [40, line.length]]) assert.equal(charoffset(line, col), off, String(col));
  const lines = ['main()', line];
  const start = (n) => (n === 1 ? 0 : 7);
  const get = (n) => lines[n - 1];
  // The string from its quote to its quote, the emoji whole, and a span over both lines.
  assert.deepEqual(spanoffsets({ line: 2, col: 5, endline: 2, endcol: 15 }, 2, start, get), { from: 11, to: 17 });
  assert.deepEqual(spanoffsets({ line: 2, col: 11, endline: 2, endcol: 11 }, 2, start, get), { from: 14, to: 16 });
  assert.deepEqual(spanoffsets({ line: 1, col: 1, endline: 2, endcol: 1 }, 2, start, get), { from: 0, to: 8 });
  assert.equal(spanoffsets({ line: 3, col: 1, endline: 3, endcol: 1 }, 2, start, get), null);
});

// The rows of tests/maps/bad.cases (the maps stackvm refuses, Map.BadMapsAreRefusedInOneLine):
// each refused with the same reason, beside an object file of code words 3 to 7.
function badmaps() {
  const rows = [];
  const expand = (l) => l.replaceAll('HASH', '0123456789abcdef').replace(/<([0-9]+)\*(.)>/g, (_, n, c) => c.repeat(Number(n))) + '\n';
  const file = new URL('../../maps/bad.cases', import.meta.url);
  for (const l of fs.readFileSync(file, 'utf8').split('\n')) {
    if (l.startsWith('#') || l === '') continue;
    if (l.startsWith('=== ')) rows.push({ name: l.slice(4), text: '', why: '' });
    else if (l.startsWith('--- ')) rows.at(-1).why = l.slice(4);
    else if (l.startsWith('REPEAT ')) {
      const [, n, one] = /^REPEAT ([0-9]+) (.*)$/.exec(l);
      rows.at(-1).text += expand(one).repeat(Number(n));
    } else rows.at(-1).text += expand(l);
  }
  return rows;
}

test('a map past the limits is refused for the reason stackvm gives', () => {
  const rows = badmaps();
  assert.ok(rows.length >= 10);
  for (const { name, text, why } of rows) {
    assert.deepEqual(readmap(text, 7), { map: null, why }, name);
    assert.equal(parsemap(text), null, name);
  }
  // The bound follows from the object file: the sample's map is well inside its own.
  assert.equal(mapbytes(20), 8192 + 50 * 10000 + 160 * 20);
  assert.equal(readmap(text, 20).why, '');
  assert.equal(readmap(text, 21).why, 'does not match its object file');
  // Bytes, not characters: a source line of 3334 three-byte characters is 10006 bytes.
  assert.equal(readmap(small(7, 0, `src ${'\u20ac'.repeat(3334)}\n`), 7).why, 'line 4: longer than 10004 bytes');
});
