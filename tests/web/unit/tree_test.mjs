// Tree dumps read back into nodes, and their pictures: a box per node, an edge per child,
// no two boxes of a row overlapping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parsetree, treesvg } from '../../../web/src/tree.js';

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

// boxes: the picture's boxes as { kind, title, text, x, y, w, h }, in the order drawn.
function boxes(svg) {
  const re = /<g class="node (\w+)"><title>([^<]*)<\/title><rect x="([^"]+)" y="([^"]+)" width="([^"]+)" height="([^"]+)"\/><text [^>]*>([^<]*)<\/text><\/g>/g;
  return [...String(svg).matchAll(re)].map((m) => ({ kind: m[1], title: unescape(m[2]), x: +m[3], y: +m[4], w: +m[5], h: +m[6], text: unescape(m[7]) }));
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

test('no two boxes of a row overlap, a shallow subtree included under a deep neighbour', () => {
  const dumps = [
    '(fun main (do (= #1 (+ (* 1 2 )(* 3 4 )))(print #1 )(return 0 )))',
    // The middle child is shallow, its neighbours deep: it may sit under their overhang but
    // must not touch their boxes.
    '(f (a (b (c (d 1 2 3 4 5 6 ))))x (g (h (i (j 7 8 9 10 11 12 )))))',
    '(f "a long string atom of the source" "another long string atom" (g 1 )(h (i 2 3 4 5 )))',
  ];
  for (const dump of dumps) {
    const svg = String(treesvg(parsetree(dump)));
    const [, w, h] = /width="(\d+)" height="(\d+)"/.exec(svg);
    const rows = new Map();
    for (const b of boxes(svg)) {
      // Inside the picture, whose view starts 4 to the left and above 0.
      assert.ok(b.x >= -4 && b.x + b.w <= Number(w) - 4 + 0.5 && b.y + b.h <= Number(h) - 4, `${dump}: ${b.title} outside`);
      if (!rows.has(b.y)) rows.set(b.y, []);
      rows.get(b.y).push(b);
    }
    for (const row of rows.values()) {
      row.sort((p, q) => p.x - q.x);
      for (let i = 1; i < row.length; i++)
        assert.ok(row[i - 1].x + row[i - 1].w <= row[i].x, `${dump}: ${row[i - 1].title} overlaps ${row[i].title}`);
    }
  }
});
