// Tree pictures: a function's tree dump read back into nodes and drawn as an SVG, one box
// per node of the dump (each parenthesised node by its operator, each atom by its text)
// and an edge from every node to each of its children.
import { html } from './html.js';

// parsetree: the dump "(fun main (do (= #1 0 )...))" as {label, kind, children}. Every
// atom is followed by one blank; a string atom is in double quotes and holds none.
export function parsetree(text) {
  let pos = 0;
  function atom() {
    let end;
    if (text[pos] === '"') end = text.indexOf('"', pos + 1) + 1;
    else end = text.indexOf(' ', pos);
    if (end <= 0) throw new Error('tree dump: unterminated atom');
    const label = text.slice(pos, end);
    pos = end + 1; // the blank after it
    return { label, kind: atomkind(label), children: [] };
  }
  function node() {
    if (text[pos] !== '(') return atom();
    pos++;
    const op = atom();
    const n = { label: op.label, kind: 'op', children: [] };
    while (text[pos] !== ')') {
      if (pos >= text.length) throw new Error('tree dump: unclosed node');
      n.children.push(node());
    }
    pos++;
    return n;
  }
  if (text === '') return null;
  const root = node();
  if (pos !== text.length) throw new Error('tree dump: text after the tree');
  return root;
}

function atomkind(label) {
  if (label[0] === '"') return 'str';
  if (/^#\d+$/.test(label)) return 'lvar';
  if (/^-?\d+$/.test(label)) return 'num';
  return 'name';
}

const CHAR = 7.3; // width of a character of the 12px monospace face
const PAD = 7;
const BOX_H = 22;
const ROW = 44; // from one level's top to the next one's
const GAP = 10;
const LABEL_MAX = 40; // longer strings are cut in the picture (the dump beside is whole)

function shown(label) {
  const one = label.replace(/\n/g, '\u21b5');
  return one.length > LABEL_MAX ? one.slice(0, LABEL_MAX - 2) + '\u2026"' : one;
}

// shape: each node's box width and its offset from its parent, children side by side and
// each pushed right only as far as its outline needs at every depth (so a shallow subtree
// may sit under a deep neighbour's overhang). Returns the subtree's outline: the left and
// right edge at each depth below the node, relative to its centre.
function shape(n) {
  n.w = Math.max(24, shown(n.label).length * CHAR + 2 * PAD);
  const left = [-n.w / 2];
  const right = [n.w / 2];
  if (n.children.length === 0) return { left, right };
  let outl = null; // the outline of the children placed so far, from the first one's centre
  let outr = null;
  const offsets = n.children.map((c) => {
    const o = shape(c);
    if (!outl) {
      outl = o.left.slice();
      outr = o.right.slice();
      return 0;
    }
    let off = -Infinity;
    for (let d = 0; d < Math.min(outr.length, o.left.length); d++) off = Math.max(off, outr[d] - o.left[d] + GAP);
    for (let d = 0; d < o.right.length; d++) {
      if (d < outr.length) outr[d] = off + o.right[d];
      else outr.push(off + o.right[d]);
      if (d >= outl.length) outl.push(off + o.left[d]);
    }
    return off;
  });
  const mid = (offsets[0] + offsets[offsets.length - 1]) / 2;
  n.children.forEach((c, i) => (c.dx = offsets[i] - mid));
  for (const v of outl) left.push(v - mid);
  for (const v of outr) right.push(v - mid);
  return { left, right };
}

// place: every box's centre and depth from the offsets.
function place(n, x, depth) {
  n.x = x;
  n.depth = depth;
  for (const c of n.children) place(c, x + c.dx, depth + 1);
}

// treesvg: the SVG of a parsed tree, as html`...` text.
export function treesvg(root) {
  const outline = shape(root);
  const minx = Math.min(...outline.left);
  const width = Math.max(...outline.right) - minx;
  place(root, -minx, 0);
  let depth = 0;
  const all = [];
  (function walk(n) {
    all.push(n);
    depth = Math.max(depth, n.depth);
    n.children.forEach(walk);
  })(root);
  const m = 4;
  const w = Math.ceil(width + 2 * m);
  const h = depth * ROW + BOX_H + 2 * m;
  const out = [];
  for (const n of all)
    for (const c of n.children) {
      const y1 = n.depth * ROW + BOX_H;
      const y2 = c.depth * ROW;
      const mid = (y1 + y2) / 2;
      out.push(html`<path class="edge" d="M${n.x},${y1} C${n.x},${mid} ${c.x},${mid} ${c.x},${y2}"/>`);
    }
  for (const n of all) {
    const y = n.depth * ROW;
    const box = html`<rect x="${n.x - n.w / 2}" y="${y}" width="${n.w}" height="${BOX_H}"/>`;
    out.push(html`<g class="node ${n.kind}"><title>${n.label}</title>${box}<text x="${n.x}" y="${y + BOX_H / 2}">${shown(n.label)}</text></g>`);
  }
  return html`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="${-m} ${-m} ${w} ${h}">${out}</svg>`;
}
