// Tree pictures: a function's tree dump read back into nodes and drawn as an SVG, one box
// per node of the dump (each parenthesised node by its operator, each atom by its text)
// and an edge from every node to each of its children; a folded node hides its subtree.
import { html } from './html.js';

// parsetree: the dump "(fun main (do (= #1 0 )...))" as {id, label, kind, children}, id
// the node's place in the dump's order from 0 (the order of the boxes' spans). Every atom
// is followed by one blank; a string atom is in double quotes and holds none.
export function parsetree(text) {
  let pos = 0;
  let ids = 0;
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
    const id = ids++;
    if (text[pos] !== '(') return { id, ...atom() };
    pos++;
    const op = atom();
    const n = { id, label: op.label, kind: 'op', children: [] };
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

function cut(label) {
  const one = label.replace(/\n/g, '\u21b5');
  return one.length > LABEL_MAX ? one.slice(0, LABEL_MAX - 2) + '\u2026"' : one;
}

// count: the boxes of n's subtree, n included.
export function count(n) {
  let k = 1;
  for (const c of n.children) k += count(c);
  return k;
}

// shape: each node's text and box width and its offset from its parent, children side by
// side and each pushed right only as far as its outline needs at every depth (so a shallow
// subtree may sit under a deep neighbour's overhang). Returns the subtree's outline: the
// left and right edge at each depth below the node, relative to its centre. A node's text
// is its label, a local's with its name beside it (name(n), '' for none), an if with an
// else part (the dump's "else" node) "if else", a folded node's with the count of the boxes
// it hides.
function shape(n, o) {
  const kids = o.folded.has(n.id) ? [] : n.children;
  n.shown = kids;
  let t = n.kind === 'lvar' && o.name(n) ? `${n.label} ${o.name(n)}` : n.label;
  if (n.kind === 'op' && n.label === 'else' && n.children.length === 3) t = 'if else';
  if (kids !== n.children) t += ` +${count(n) - 1}`;
  n.text = cut(t);
  n.w = Math.max(24, n.text.length * CHAR + 2 * PAD);
  const left = [-n.w / 2];
  const right = [n.w / 2];
  if (kids.length === 0) return { left, right };
  let outl = null; // the outline of the children placed so far, from the first one's centre
  let outr = null;
  const offsets = kids.map((c) => {
    const o1 = shape(c, o);
    if (!outl) {
      outl = o1.left.slice();
      outr = o1.right.slice();
      return 0;
    }
    let off = -Infinity;
    for (let d = 0; d < Math.min(outr.length, o1.left.length); d++) off = Math.max(off, outr[d] - o1.left[d] + GAP);
    for (let d = 0; d < o1.right.length; d++) {
      if (d < outr.length) outr[d] = off + o1.right[d];
      else outr.push(off + o1.right[d]);
      if (d >= outl.length) outl.push(off + o1.left[d]);
    }
    return off;
  });
  const mid = (offsets[0] + offsets[offsets.length - 1]) / 2;
  kids.forEach((c, i) => (c.dx = offsets[i] - mid));
  for (const v of outl) left.push(v - mid);
  for (const v of outr) right.push(v - mid);
  return { left, right };
}

// place: every box's centre and depth from the offsets.
function place(n, x, depth) {
  n.x = x;
  n.depth = depth;
  for (const c of n.shown) place(c, x + c.dx, depth + 1);
}

// dataattrs: { key: value } as the attributes data-key="value".
export const dataattrs = (data) => Object.entries(data ?? {}).map(([k, v]) => html` data-${k}="${v}"`);

// treesvg: the SVG of a parsed tree, as html`...` text, at its natural size. Options:
// folded, the ids of the nodes whose subtrees are hidden; name(node), a local's name;
// extra(node), { cls, data }: more classes and data attributes of a node's box.
export function treesvg(root, { folded = new Set(), name = () => '', extra = () => null } = {}) {
  const outline = shape(root, { folded, name });
  const minx = Math.min(...outline.left);
  const width = Math.max(...outline.right) - minx;
  place(root, -minx, 0);
  let depth = 0;
  const all = [];
  (function walk(n) {
    all.push(n);
    depth = Math.max(depth, n.depth);
    n.shown.forEach(walk);
  })(root);
  const m = 4;
  const w = Math.ceil(width + 2 * m);
  const h = depth * ROW + BOX_H + 2 * m;
  const out = [];
  for (const n of all)
    for (const c of n.shown) {
      const y1 = n.depth * ROW + BOX_H;
      const y2 = c.depth * ROW;
      const mid = (y1 + y2) / 2;
      out.push(html`<path class="edge" d="M${n.x},${y1} C${n.x},${mid} ${c.x},${mid} ${c.x},${y2}"/>`);
    }
  for (const n of all) {
    const y = n.depth * ROW;
    const box = html`<rect x="${n.x - n.w / 2}" y="${y}" width="${n.w}" height="${BOX_H}"/>`;
    const fold = n.children.length > 0 && html` tabindex="0" role="button" aria-expanded="${n.shown === n.children ? 'true' : 'false'}"`;
    const x = extra(n);
    out.push(html`<g class="node ${n.kind}${n.shown !== n.children && ' folded'}${x?.cls && ' ' + x.cls}" data-box="${n.id}"${dataattrs(x?.data)}${fold}><title>${n.label}</title>${box}<text x="${n.x}" y="${y + BOX_H / 2}">${n.text}</text></g>`);
  }
  return html`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="${-m} ${-m} ${w} ${h}">${out}</svg>`;
}

// dumphtml: the dump's text as HTML with each box's text (a node's operator, an atom) in a
// span of its own, data-box its id, with extra(node-like { id, label, kind }) as for
// treesvg; a local's name, name(...), goes in data-name, which the page shows beside it
// without making it part of the text. The text itself stays the dump's, byte for byte.
export function dumphtml(text, { name = () => '', extra = () => null } = {}) {
  const out = [];
  let pos = 0;
  let ids = 0;
  while (pos < text.length) {
    const c = text[pos];
    if (c === '(' || c === ')' || c === ' ') {
      out.push(c);
      pos++;
      continue;
    }
    const end = c === '"' ? text.indexOf('"', pos + 1) + 1 : text.indexOf(' ', pos);
    if (end <= 0) {
      out.push(text.slice(pos));
      break;
    }
    const label = text.slice(pos, end);
    const node = { id: ids++, label, kind: text[pos - 1] === '(' ? 'op' : atomkind(label) };
    const x = extra(node);
    const n = node.kind === 'lvar' ? name(node) : '';
    out.push(html`<span class="box${x?.cls && ' ' + x.cls}" data-box="${node.id}"${dataattrs(x?.data)}${n && html` data-name="${n}"`}>${label}</span>`);
    pos = end;
  }
  return html`${out}`;
}
