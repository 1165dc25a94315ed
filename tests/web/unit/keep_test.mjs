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

test('a kept program is named by its first line of code and when it was kept', () => {
  const at = new Date(2026, 0, 5, 9, 7).getTime();
  assert.equal(label({ text: '// a comment\n\n  main()\n', time: at }, at + 60000), 'main() (09:07)');
  assert.equal(label({ text: '', time: at }, at), '(empty)' + ' (09:07)');
  assert.equal(label({ text: 'x'.repeat(50), time: at }, at + 3 * 86400000), 'x'.repeat(39) + '\u2026 (2026-01-05)');
});
