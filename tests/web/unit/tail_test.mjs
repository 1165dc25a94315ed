// The bounded ends of a run's output and trace, and the blocks the page lays text out in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { outputtail, putoutput, outputview, tracetail, puttrace, traceview, blocks, rows } from '../../../web/src/tail.js';

// A small generator of the same numbers every run.
function random(seed) {
  let x = seed;
  return (n) => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % n;
  };
}

test('what the output pane shows depends on the bytes only, not on how they came', () => {
  const keep = 64;
  const rnd = random(7);
  // Text with characters of one to four bytes, so that a cut can fall inside one.
  const chars = ['a', '\n', '\u00e9', '\u20ac', '\u{1f600}'];
  for (let round = 0; round < 50; round++) {
    let text = '';
    for (let i = 0, n = rnd(200); i < n; i++) text += chars[rnd(chars.length)];
    const bytes = new TextEncoder().encode(text);
    const whole = outputtail(keep);
    putoutput(whole, bytes);
    const pieces = outputtail(keep);
    for (let i = 0; i < bytes.length; ) {
      const n = 1 + rnd(keep + 10);
      putoutput(pieces, bytes.subarray(i, i + n));
      i += n;
    }
    const v = outputview(whole);
    assert.deepEqual(outputview(pieces), v, text);
    // The last keep bytes at most, from a character's first byte, and all of them while
    // there are no more than keep.
    const shown = new TextDecoder().decode(v.bytes);
    assert.ok(text.endsWith(shown) && !shown.includes('\ufffd'), text);
    assert.equal(v.cut + v.bytes.length, bytes.length);
    if (bytes.length <= keep) assert.equal(v.cut, 0);
    else assert.ok(v.bytes.length <= keep && v.bytes.length > keep - 4, `${v.bytes.length} of ${bytes.length}`);
  }
});

test('the trace pane keeps the latest lines and counts the ones before', () => {
  const t = tracetail(3);
  assert.deepEqual(traceview(t), { text: '', cut: 0 });
  for (let i = 1; i <= 2; i++) puttrace(t, `line ${i}`);
  assert.deepEqual(traceview(t), { text: 'line 1\nline 2\n', cut: 0 });
  for (let i = 3; i <= 10; i++) puttrace(t, `line ${i}`);
  assert.deepEqual(traceview(t), { text: 'line 8\nline 9\nline 10\n', cut: 7 });
  assert.ok(t.lines.length < 6, 'no more than twice the lines kept');
});

test('text goes into blocks cut after line breaks, a long line whole', () => {
  const cases = [
    ['', 4, []],
    ['ab\n', 4, ['ab\n']],
    ['a\nb\nc\nd\n', 4, ['a\nb\n', 'c\nd\n']],
    ['a\nbcdefgh\ni', 4, ['a\n', 'bcdefgh\n', 'i']],
    ['abcdefghij', 4, ['abcdefghij']],
    ['abc\ndefghij\n', 4, ['abc\n', 'defghij\n']],
  ];
  for (const [text, size, want] of cases) assert.deepEqual(blocks(text, size), want, JSON.stringify(text));
  const rnd = random(3);
  for (let round = 0; round < 100; round++) {
    let text = '';
    for (let i = 0, n = rnd(300); i < n; i++) text += rnd(8) ? 'x' : '\n';
    const bs = blocks(text, 16);
    assert.equal(bs.join(''), text);
    for (const b of bs.slice(0, -1)) assert.ok(b.endsWith('\n'));
    for (const b of bs) assert.ok(b.length <= 16 || !b.slice(0, -1).includes('\n'), JSON.stringify(b));
  }
  assert.deepEqual(['', 'a', 'a\n', 'a\nb', '\n\n'].map(rows), [0, 1, 1, 2, 2]);
});
