// The table of the page's actions: each key does one thing, and the titles and the key line
// made from it name every key; each action with an id has its element on the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { ACTIONS, MOVES, title, keyline, pressed, keyname } from '../../../web/src/actions.js';
import { BACKS } from '../../../web/src/messages.js';

test('every key belongs to one action, and the key line and the titles name them', () => {
  const keys = ACTIONS.flatMap((a) => a.keys);
  assert.deepEqual(keys.filter((k, i) => keys.indexOf(k) !== i), []);
  const line = String(keyline()).replace(/<[^>]*>/g, '').replace(/&#39;/g, "'");
  for (const a of ACTIONS) {
    if (a.says) assert.ok(line.includes(`${keyname(a.keys[0])} ${a.says},`), `${a.says} in ${line}`);
    if (a.keys[1]) assert.match(line, new RegExp(`also .*\\b${a.keys[1]}\\b.*;`));
    if (a.id && a.keys[0]) assert.ok(title(a).includes(`(${keyname(a.keys[0])}`), title(a));
  }
  assert.equal(title(ACTIONS.find((a) => a.id === 'reset')), 'load the program again, with the input and the options');
  const page = fs.readFileSync(new URL('../../../web/index.html', import.meta.url), 'utf8');
  for (const a of ACTIONS) if (a.id) assert.match(page, new RegExp(`<button id="${a.id}"`));
});

test('a key is taken as its action; a letter only outside a text', () => {
  const cases = [
    ['F7', false, 'instr'], ['F7', true, 'instr'], ['Shift+F7', true, 'backinstr'], ['i', false, 'instr'], ['i', true, null],
    ['B', false, 'backrun'], ['b', false, 'back'], ['Escape', true, 'stop'], ['F9', false, null], ['x', false, null],
  ];
  for (const [key, intext, id] of cases) assert.equal(pressed(key, intext)?.id ?? null, id, `${key} ${intext}`);
  // The moves going back are those the worker takes as going back.
  assert.deepEqual(MOVES.filter((a) => BACKS.has(a.message)).map((a) => a.id), ['back', 'backinstr', 'backrun']);
});
