// The link's fragment: the source, the input, the breakpoints, the turn and the step, written
// and read back; anything malformed is no link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fragment, readfragment, encodetext, decodetext } from '../../../web/src/share.js';

test('a fragment holds what is set, and reads back the same', () => {
  const cases = [
    { source: 'main()\n  print(1)\n', input: '', lines: [], words: [], turn: '', step: 0 },
    { source: '// \u00e9t\u00e9 & #1 ?x=y\nmain()\n', input: '3 4\n\u20ac', lines: [9, 2], words: [27], turn: '7', step: 0 },
    { source: '', input: 'only input', lines: [], words: [5, 3], turn: ' 12 ', step: 120 },
    { source: 'main()\n', input: '', lines: [], words: [], turn: '', step: 100000000 },
  ];
  for (const c of cases) {
    const f = fragment(c);
    assert.match(f, /^#src=[A-Za-z0-9_-]*(&(in|lines|words|turn|step)=[^&]+)*$/);
    assert.deepEqual(readfragment(f), { ...c, lines: [...c.lines].sort((a, b) => a - b), words: [...c.words].sort((a, b) => a - b), turn: c.turn.trim() });
  }
  assert.equal(fragment(cases[0]), '#src=' + Buffer.from(cases[0].source).toString('base64url'));
  assert.equal(fragment({ ...cases[1], lines: new Set([9, 2]) }), fragment(cases[1]));
  assert.match(fragment(cases[1]), /&lines=2,9&words=27&turn=7$/);
  assert.match(fragment(cases[2]), /&turn=12&step=120$/);
});

test('an old link of the source alone still opens', () => {
  const source = 'main()\n  print(42)\n';
  assert.deepEqual(readfragment('#src=' + Buffer.from(source).toString('base64url')), { source, input: '', lines: [], words: [], turn: '', step: 0 });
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
