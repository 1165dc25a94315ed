// Tree dumps read back into nodes, and their pictures: a box per node, an edge per child,
// no two boxes of a row overlapping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parsetree, treesvg, dumphtml, count } from '../../../web/src/tree.js';

// outline: a node as "label" or [label, ...children], to compare trees at a glance.
const outline = (n) => (n.children.length || n.kind === 'op' ? [n.label, ...n.children.map(outline)] : n.label);

test('a dump reads back into its nodes, each atom with its kind', () => {
  const root = parsetree('(fun main (do (= (vec #1 2 )-1 )(print "a ) ( b" (call f 3 ))(return )))');
  assert.deepEqual(outline(root),
    ['fun', 'main', ['do', ['=', ['vec', '#1', '2'], '-1'], ['print', '"a ) ( b"', ['call', 'f', '3']], ['return']]]);
  const kinds = [];
  (function walk(n) {
    kinds.push([n.label, n.kind]);
    n.children.forEach(walk);
  })(root);
  assert.deepEqual(Object.fromEntries(kinds), {
    fun: 'op', main: 'name', do: 'op', '=': 'op', vec: 'op', '#1': 'lvar', 2: 'num', '-1': 'num', print: 'op',
    '"a ) ( b"': 'str', call: 'op', f: 'name', 3: 'num', return: 'op',
  });
});

test('a string atom may hold a line break', () => {
  assert.deepEqual(outline(parsetree('(print "a\nb" )')), ['print', '"a\nb"']);
});

test('an empty dump has no tree, a broken one is refused', () => {
  assert.equal(parsetree(''), null);
  for (const [text, message] of [
    ['(fun main (return 1 )', /unclosed node/],
    ['(fun main )x ', /text after the tree/],
    ['(print "ab )', /unterminated atom/],
    ['(fun main', /unterminated atom/],
  ])
    assert.throws(() => parsetree(text), message, text);
});

const entities = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };
const unescape = (t) => t.replace(/&(amp|lt|gt|quot|#39);/g, (_, e) => entities[e]);

// boxes: the picture's boxes as { kind, id, cls, title, text, x, y, w, h }, in the order drawn.
function boxes(svg) {
  const re = /<g class="node (\w+)([^"]*)" data-box="(\d+)"[^>]*><title>([^<]*)<\/title><rect x="([^"]+)" y="([^"]+)" width="([^"]+)" height="([^"]+)"\/><text [^>]*>([^<]*)<\/text><\/g>/g;
  return [...String(svg).matchAll(re)].map((m) => ({
    kind: m[1], cls: m[2].trim(), id: +m[3], title: unescape(m[4]), x: +m[5], y: +m[6], w: +m[7], h: +m[8], text: unescape(m[9]),
  }));
}

test('the picture has a box per node in the dump\'s order and an edge per child', () => {
  const svg = String(treesvg(parsetree('(fun main (do (= #1 (+ 1 2 ))(print #1 )))')));
  assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="\d+" height="\d+" viewBox="-4 -4 \d+ \d+">.*<\/svg>$/s);
  assert.deepEqual(boxes(svg).map((b) => b.title), ['fun', 'main', 'do', '=', '#1', '+', '1', '2', 'print', '#1']);
  assert.equal([...svg.matchAll(/<path class="edge"/g)].length, 9);
  assert.equal(boxes(treesvg(parsetree('x '))).length, 1);
});

test('labels are escaped, and a long string is cut in its box but whole in its title', () => {
  const long = '"' + 'x'.repeat(60) + '"';
  const svg = String(treesvg(parsetree(`(print "<a & 'b'>" ${long} "c\nd" )`)));
  assert.ok(svg.includes('<title>&quot;&lt;a &amp; &#39;b&#39;&gt;&quot;</title>'), svg);
  const b = boxes(svg);
  assert.equal(b[1].title, `"<a & 'b'>"`);
  assert.equal(b[1].text, `"<a & 'b'>"`);
  assert.equal(b[2].title, long);
  assert.equal(b[2].text, long.slice(0, 38) + '\u2026"');
  assert.equal(b[3].text, '"c\u21b5d"');
});

// apart: every box of the picture inside it, and no two boxes of a row overlapping.
function apart(svg, what) {
  const [, w, h] = /width="(\d+)" height="(\d+)"/.exec(svg);
  const rows = new Map();
  for (const b of boxes(svg)) {
    // Inside the picture, whose view starts 4 to the left and above 0.
    assert.ok(b.x >= -4 && b.x + b.w <= Number(w) - 4 + 0.5 && b.y + b.h <= Number(h) - 4, `${what}: ${b.title} outside`);
    if (!rows.has(b.y)) rows.set(b.y, []);
    rows.get(b.y).push(b);
  }
  for (const row of rows.values()) {
    row.sort((p, q) => p.x - q.x);
    for (let i = 1; i < row.length; i++)
      assert.ok(row[i - 1].x + row[i - 1].w <= row[i].x, `${what}: ${row[i - 1].title} overlaps ${row[i].title}`);
  }
  return rows.size;
}

test('no two boxes of a row overlap, a shallow subtree included under a deep neighbour', () => {
  const dumps = [
    '(fun main (do (= #1 (+ (* 1 2 )(* 3 4 )))(print #1 )(return 0 )))',
    // The middle child is shallow, its neighbours deep: it may sit under their overhang but
    // must not touch their boxes.
    '(f (a (b (c (d 1 2 3 4 5 6 ))))x (g (h (i (j 7 8 9 10 11 12 )))))',
    '(f "a long string atom of the source" "another long string atom" (g 1 )(h (i 2 3 4 5 )))',
    // Each child deeper than the one before, and each shallower.
    '(f 1 (g 2 3 )(h (i 4 5 6 )7 )(k (l (m 8 9 10 11 ))))',
    '(f (k (l (m 8 9 10 11 )))(h (i 4 5 6 )7 )(g 2 3 )1 )',
  ];
  for (const dump of dumps) apart(String(treesvg(parsetree(dump))), dump);
});

test('a tree thousands deep, as a long expression makes, reads back and draws whole', () => {
  // Deeper than the call stack goes: the chain of operands to the left and to the right.
  const n = 20000;
  for (const dump of ['(= #1 ' + '(+ '.repeat(n) + '1 1 )' + '1 )'.repeat(n - 1) + ')', '(= #1 ' + '(+ 1 '.repeat(n) + '1 ' + ')'.repeat(n) + ')']) {
    const root = parsetree(dump);
    assert.equal(count(root), 2 * n + 3);
    const svg = String(treesvg(root));
    assert.equal(boxes(svg).length, 2 * n + 3);
    assert.equal(apart(svg, dump.slice(0, 20)), n + 2); // rows: =, then a + on each
    assert.deepEqual(boxes(treesvg(root, { folded: new Set([2]) })).map((b) => b.text), ['=', '#1', `+ +${2 * n}`]);
  }
});

test('nodes are numbered in the dump\'s order, the order of the trees\' spans', () => {
  const root = parsetree('(fun main (do (= #1 (+ 1 2 ))(print #1 )))');
  const ids = [];
  (function walk(n) {
    ids.push([n.id, n.label]);
    n.children.forEach(walk);
  })(root);
  assert.deepEqual(ids, [[0, 'fun'], [1, 'main'], [2, 'do'], [3, '='], [4, '#1'], [5, '+'], [6, '1'], [7, '2'], [8, 'print'], [9, '#1']]);
  assert.equal(count(root), 10);
  assert.deepEqual(boxes(treesvg(root)).map((b) => b.id), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
});

test('a local is named beside its number, an if with an else reads as one, each box takes its extra', () => {
  const root = parsetree('(fun f (else (< #1 #2 )(return #1 )(return #3 )))');
  const names = { '#1': 'n', '#2': 'limit' };
  const b = boxes(treesvg(root, {
    name: (n) => names[n.label] ?? '',
    extra: (n) => (n.id === 3 ? { cls: 'lc lc2', data: { line: 4, span: '4,3,4,9' } } : null),
  }));
  assert.deepEqual(b.map((x) => x.text), ['fun', 'f', 'if else', '<', '#1 n', '#2 limit', 'return', '#1 n', 'return', '#3']);
  // The titles stay the dump's labels.
  assert.deepEqual(b.map((x) => x.title), ['fun', 'f', 'else', '<', '#1', '#2', 'return', '#1', 'return', '#3']);
  assert.equal(b[3].cls, 'lc lc2');
  assert.match(String(treesvg(root, { extra: (n) => (n.id === 3 ? { data: { line: 4 } } : null) })), /data-box="3" data-line="4" tabindex="0"/);
  // An else node of two children is no if with an else part.
  assert.equal(boxes(treesvg(parsetree('(else 1 2 )')))[0].text, 'else');
});

test('a folded node hides its subtree and counts it; only nodes with children fold', () => {
  const root = parsetree('(fun main (do (= #1 (+ 1 2 ))(print #1 )))');
  const all = boxes(treesvg(root));
  const folded = boxes(treesvg(root, { folded: new Set([3]) }));
  assert.deepEqual(folded.map((b) => b.title), ['fun', 'main', 'do', '=', 'print', '#1']);
  assert.equal(folded[3].text, '= +4');
  assert.equal(folded[3].cls, 'folded');
  assert.ok(String(treesvg(root, { folded: new Set([3]) })).includes('data-box="3" tabindex="0" role="button" aria-expanded="false"'));
  assert.ok(String(treesvg(root)).includes('data-box="3" tabindex="0" role="button" aria-expanded="true"'));
  assert.ok(!/data-box="4"[^>]*tabindex/.test(String(treesvg(root))), 'an atom does not fold');
  // The whole picture folded to its root.
  assert.deepEqual(boxes(treesvg(root, { folded: new Set([0]) })).map((b) => b.text), ['fun +9']);
  assert.ok(all.length === 10);
});

test('the dump as HTML keeps its text and wraps each box\'s text with its id and name', () => {
  const dump = '(fun main (do (= #1 "a ) ( b" )(print #1 (call f 3 ))))';
  const h = String(dumphtml(dump, { name: (n) => (n.label === '#1' ? 'x' : ''), extra: (n) => (n.id === 0 ? { cls: 'lc lc1', data: { line: 2 } } : null) }));
  assert.equal(unescape(h.replace(/<[^>]*>/g, '')), dump);
  const spans = [...h.matchAll(/<span class="box([^"]*)" data-box="(\d+)"([^>]*)>([^<]*)<\/span>/g)].map((m) => [Number(m[2]), unescape(m[4]), m[1].trim(), m[3].trim()]);
  assert.deepEqual(spans.map((x) => x.slice(0, 2)), [[0, 'fun'], [1, 'main'], [2, 'do'], [3, '='], [4, '#1'], [5, '"a ) ( b"'], [6, 'print'], [7, '#1'], [8, 'call'], [9, 'f'], [10, '3']]);
  assert.deepEqual(spans[0].slice(2), ['lc lc1', 'data-line="2"']);
  assert.equal(spans[4][3], 'data-name="x"');
  assert.equal(spans[5][3], '');
});
