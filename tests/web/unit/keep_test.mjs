// The learner's programs kept in local storage: one entry per session, newest first, a few
// of them, and nothing lost to a storage that is full, refuses, or holds something else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { kept, keep, label, KEEP_KEY, KEEP_MAX } from '../../../web/src/keep.js';

function storage(items = {}, full = false) {
  return {
    items,
    getItem: (k) => (k in items ? items[k] : null),
    setItem(k, v) {
      if (full) throw new Error('QuotaExceededError');
      items[k] = String(v);
    },
  };
}

test('a session keeps its latest text, the newest session first, KEEP_MAX of them', () => {
  const s = storage();
  assert.deepEqual(kept(s), []);
  keep(s, 1, 'a', 100);
  keep(s, 2, 'b', 200);
  keep(s, 1, 'a2', 300);
  assert.deepEqual(kept(s), [{ id: 1, text: 'a2', time: 300 }, { id: 2, text: 'b', time: 200 }]);
  for (let id = 3; id < 20; id++) keep(s, id, `p${id}`, id * 100);
  const list = kept(s);
  assert.equal(list.length, KEEP_MAX);
  assert.deepEqual(list.map((e) => e.id), [19, 18, 17, 16, 15, 14, 13, 12]);
});

test('what the storage holds that is not a list of programs is none, and a full storage keeps what it had', () => {
  for (const v of ['{', '{"a":1}', '[1, null, {"id": "x", "text": "t"}]', 'null'])
    assert.deepEqual(kept(storage({ [KEEP_KEY]: v })), [], v);
  assert.deepEqual(kept(storage({ [KEEP_KEY]: '[{"id":5,"text":"ok","time":1},{"id":6}]' })), [{ id: 5, text: 'ok', time: 1 }]);
  const s = storage({ [KEEP_KEY]: '[{"id":5,"text":"ok","time":1}]' }, true);
  assert.deepEqual(keep(s, 6, 'new').map((e) => e.id), [6, 5]);
  assert.deepEqual(kept(s), [{ id: 5, text: 'ok', time: 1 }]);
});

test('a kept program is named by its first comment line, or else by its functions, and when it was kept', () => {
  const at = new Date(2026, 0, 5, 9, 7).getTime();
  const cases = [
    ['// Counts the primes below 100\nmain()\n  print(1)\n', 'Counts the primes below 100 (09:07)'],
    ['\n//\n  // an indented note\nmain()\n', 'an indented note (09:07)'],
    ['main()\n  print(fact(3))\nfact(n)\n  return n\nisodd(n)\n  return 1\n', 'fact, isodd, main (09:07)'],
    ['main()\n  print("//") // a line of code is no comment line\n', 'main (09:07)'],
    ['x = 1\n', '(empty) (09:07)'],
    ['', '(empty) (09:07)'],
  ];
  for (const [text, want] of cases) assert.equal(label({ text, time: at }, at + 60000), want, JSON.stringify(text));
  assert.equal(label({ text: '// ' + 'x'.repeat(50), time: at }, at + 3 * 86400000), 'x'.repeat(39) + '\u2026 (2026-01-05)');
});
