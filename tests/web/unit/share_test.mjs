// The link's fragment: the source, the input, the breakpoints, the turn and the step, written
// and read back; anything malformed is no link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fragment, readfragment, encodetext, decodetext, shortlink, readlink, EXPANDED_MAX } from '../../../web/src/share.js';

const root = path.join(import.meta.dirname, '..', '..', '..');
const deflated = async (bytes) => new Uint8Array(await new Response(new Blob([bytes]).stream()
  .pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer());
const z = (bytes) => '#z=' + Buffer.from(bytes).toString('base64url');

test('a fragment holds what is set, and reads back the same', () => {
  const cases = [
    { source: 'main()\n  print(1)\n', input: '', lines: [], words: [], turn: '', step: 0, exercise: '' },
    { source: '// \u00e9t\u00e9 & #1 ?x=y\nmain()\n', input: '3 4\n\u20ac', lines: [9, 2], words: [27], turn: '7', step: 0, exercise: '' },
    { source: '', input: 'only input', lines: [], words: [5, 3], turn: ' 12 ', step: 120, exercise: '' },
    { source: 'main()\n', input: '', lines: [], words: [], turn: '', step: 100000000, exercise: '' },
    { source: '', input: '', lines: [], words: [], turn: '', step: 0, exercise: '# sum\n=== one\n--- output\n1\n' },
  ];
  for (const c of cases) {
    const f = fragment(c);
    assert.match(f, /^#src=[A-Za-z0-9_-]*(&(in|lines|words|turn|step|ex)=[^&]+)*$/);
    assert.deepEqual(readfragment(f), { ...c, lines: [...c.lines].sort((a, b) => a - b), words: [...c.words].sort((a, b) => a - b), turn: c.turn.trim() });
  }
  assert.equal(fragment(cases[0]), '#src=' + Buffer.from(cases[0].source).toString('base64url'));
  assert.equal(fragment({ ...cases[1], lines: new Set([9, 2]) }), fragment(cases[1]));
  assert.match(fragment(cases[1]), /&lines=2,9&words=27&turn=7$/);
  assert.match(fragment(cases[2]), /&turn=12&step=120$/);
});

test('an old link of the source alone still opens', () => {
  const source = 'main()\n  print(42)\n';
  assert.deepEqual(readfragment('#src=' + Buffer.from(source).toString('base64url')), { source, input: '', lines: [], words: [], turn: '', step: 0, exercise: '' });
});

test('a malformed fragment is no link', () => {
  const src = '#src=' + encodetext('main()\n');
  for (const hash of ['', '#', '#in=YQ', '#src=a+b', src + '&lines=x', src + '&lines=0', src + '&words=1.5', src + '&lines=3&lines=4',
    src + '&in=%%', '#src=' + Buffer.from([0xff, 0xfe]).toString('base64url'), src + '&junk', src + '&step=-1', src + '&step=1e3',
    src + '&step='])
    assert.equal(readfragment(hash), null, hash);
  // Parts of kinds it does not know are passed over.
  assert.equal(readfragment(src + '&later=1').source, 'main()\n');
  assert.equal(decodetext(encodetext('\u{1F600}')), '\u{1F600}');
});

test('a short link holds what a plain one holds, and both read back the same', async () => {
  const cases = [
    { source: 'main()\n  print(1)\n', input: '', lines: [], words: [], turn: '', step: 0, exercise: '' },
    { source: '// \u00e9t\u00e9 & #1 ?x=y\nmain()\n', input: '3 4\n\u20ac', lines: [2, 9], words: [27], turn: '7', step: 120, exercise: '# sum: \u00e9t\u00e9\n=== one\n--- output\n1\n' },
    { source: '', input: 'only input', lines: [], words: [3, 5], turn: ' 12 ', step: 100000000, exercise: '' },
  ];
  for (const c of cases) {
    const short = await shortlink(c);
    assert.match(short, /^#z=[A-Za-z0-9_-]+$/);
    assert.deepEqual(await readlink(short), { ...c, turn: c.turn.trim() });
    assert.deepEqual(await readlink(fragment(c)), await readlink(short));
  }
  // An old link, of the source alone.
  const old = '#src=' + Buffer.from('main()\n  print(42)\n').toString('base64url');
  assert.deepEqual(await readlink(old), readfragment(old));
});

test('a program of 10,000 bytes gives a short link of under 5,000 characters', async () => {
  // The examples and the benchmarks' programs one after another: a course's longest.
  const dirs = ['examples', 'bench/vm'].map((d) => path.join(root, d));
  const all = dirs.flatMap((d) => fs.readdirSync(d).filter((f) => f.endsWith('.src')).sort().map((f) => fs.readFileSync(path.join(d, f), 'utf8')));
  const source = all.join('\n').slice(0, 10000);
  assert.equal(Buffer.byteLength(source), 10000);
  const short = await shortlink({ source, input: '1 2 3\n', lines: [4, 40], words: [], turn: '', step: 5000 });
  assert.ok(short.length < 5000, `${short.length} characters`);
  assert.ok(short.length < fragment({ source }).length * 0.4);
  assert.equal((await readlink(short)).source, source);
});

test('a short link that cannot be read is no link', async () => {
  const json = (o) => new TextEncoder().encode(JSON.stringify(o));
  const good = { src: 'main()\n', in: '', lines: [], words: [], turn: '', step: 0 };
  const bad = [
    '#z=', '#z=a+b', '#z=' + 'A'.repeat(40), z(new TextEncoder().encode('not deflated')),
    z(await deflated(new TextEncoder().encode('not json'))), z(await deflated(new Uint8Array([0xff, 0xfe]))),
    z(await deflated(json({ ...good, src: 1 }))), z(await deflated(json({ ...good, lines: 'x' }))),
    z(await deflated(json({ ...good, lines: [0] }))), z(await deflated(json({ ...good, words: [1.5] }))),
    z(await deflated(json({ ...good, step: 1.5 }))), z(await deflated(json({ src: 'main()\n' }))),
    z(await deflated(json(null))),
    // A bomb: a few kilobytes that inflate past the bound.
    z(await deflated(new Uint8Array(EXPANDED_MAX + 1))),
  ];
  for (const hash of bad) assert.equal(await readlink(hash), null, hash.slice(0, 60));
  assert.equal((await readlink(z(await deflated(json(good))))).source, 'main()\n');
});
