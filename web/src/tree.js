// Tree pictures: a function's tree dump read back into nodes and drawn as an SVG, one box
// per node of the dump (each parenthesised node by its operator, each atom by its text)
// and an edge from every node to each of its children; a folded node hides its subtree.
import { html } from './html.js';

// parsetree: the dump "(fun main (do (= #1 0 )...))" as {id, label, kind, children}, id
// the node's place in the dump's order from 0 (the order of the boxes' spans). Every atom
// is followed by one blank; a string atom is in double quotes and holds none. The nodes
// still open are kept on a stack of their own: a long expression nests thousands deep,
// more than the browser's call stack holds.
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
  if (text === '') return null;
  const open = []; // the parenthesised nodes begun and not yet closed, innermost last
  let root = null;
  do {
    if (open.length > 0 && pos >= text.length) throw new Error('tree dump: unclosed node');
    const id = ids++;
    let n;
    if (text[pos] === '(') {
      pos++;
      n = { id, label: atom().label, kind: 'op', children: [] };
    } else n = { id, ...atom() };
    if (open.length > 0) open[open.length - 1].children.push(n);
    else root = n;
    if (n.kind === 'op') open.push(n);
    for (; open.length > 0 && text[pos] === ')'; pos++) open.pop();
  } while (open.length > 0);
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

// preorder: the nodes of n's subtree in the dump's order, each before its children (those
// that kids(node) gives), without recursion.
function preorder(n, kids) {
  const order = [];
  const todo = [n];
  while (todo.length > 0) {
    const m = todo.pop();
    order.push(m);
    const k = kids(m);
    for (let i = k.length - 1; i >= 0; i--) todo.push(k[i]);
  }
  return order;
}

// count: the boxes of n's subtree, n included.
export const count = (n) => preorder(n, (m) => m.children).length;

// An outline: the left and right edge of a subtree at each depth below its node, kept
// deepest first with a shift that applies to all, so that a parent takes its first child's
// outline over in place and adds its own level at the end. A long expression nests
// thousands deep; copying the outline at every level would take a time of the square of
// that.
const edge = (a, s, d) => a[a.length - 1 - d] + s; // the edge at depth d
const setedge = (a, s, d, v) => (a[a.length - 1 - d] = v - s);

// merge: the outline a of the children placed so far (from the first one's centre) with
// that of the next child, b, whose centre is at off: a's left edges where a reaches, b's
// right edges where b reaches. The deeper one is changed in place, at the depths of the
// other.
function merge(a, b, off) {
  if (a.l.length >= b.l.length) {
    for (let d = 0; d < b.l.length; d++) setedge(a.r, a.s, d, edge(b.r, b.s, d) + off);
    return a;
  }
  b.s += off;
  for (let d = 0; d < a.l.length; d++) setedge(b.l, b.s, d, edge(a.l, a.s, d));
  return b;
}

// shape: each node's text and box width and its offset from its parent, children side by
// side and each pushed right only as far as its outline needs at every depth (so a shallow
// subtree may sit under a deep neighbour's overhang). The nodes are shaped children first,
// in the reverse of the dump's order, each outline kept until its parent takes it. A node's
// text is its label, a local's with its name beside it (name(n), '' for none), an if with
// an else part (the dump's "else" node) "if else", a folded node's with the count of the
// boxes it hides. Returns the shown nodes in the dump's order and the root's outline.
function shape(root, o) {
  const order = preorder(root, (n) => (n.shown = o.folded.has(n.id) ? [] : n.children));
  const outlines = new Map();
  for (let j = order.length - 1; j >= 0; j--) {
    const n = order[j];
    const kids = n.shown;
    let t = n.kind === 'lvar' && o.name(n) ? `${n.label} ${o.name(n)}` : n.label;
    if (n.kind === 'op' && n.label === 'else' && n.children.length === 3) t = 'if else';
    if (kids !== n.children) t += ` +${count(n) - 1}`;
    n.text = cut(t);
    n.w = Math.max(24, n.text.length * CHAR + 2 * PAD);
    let out = { l: [], r: [], s: 0 }; // the children's, from the first one's centre
    const offsets = kids.map((c, i) => {
      const b = outlines.get(c);
      outlines.delete(c);
      if (i === 0) {
        out = b;
        return 0;
      }
      let off = -Infinity;
      for (let d = 0; d < Math.min(out.l.length, b.l.length); d++) off = Math.max(off, edge(out.r, out.s, d) - edge(b.l, b.s, d) + GAP);
      out = merge(out, b, off);
      return off;
    });
    if (kids.length > 0) {
      const mid = (offsets[0] + offsets[offsets.length - 1]) / 2;
      kids.forEach((c, i) => (c.dx = offsets[i] - mid));
      out.s -= mid;
    }
    out.l.push(-n.w / 2 - out.s);
    out.r.push(n.w / 2 - out.s);
    outlines.set(n, out);
  }
  const { l, r, s: shift } = outlines.get(root);
  return { order, left: l.map((v) => v + shift), right: r.map((v) => v + shift) };
}

// dataattrs: { key: value } as the attributes data-key="value".
export const dataattrs = (data) => Object.entries(data ?? {}).map(([k, v]) => html` data-${k}="${v}"`);

// treesvg: the SVG of a parsed tree, as html`...` text, at its natural size. Options:
// folded, the ids of the nodes whose subtrees are hidden; name(node), a local's name;
// extra(node), { cls, data }: more classes and data attributes of a node's box.
export function treesvg(root, { folded = new Set(), name = () => '', extra = () => null } = {}) {
  const { order: all, left, right } = shape(root, { folded, name });
  let minx = Infinity;
  let maxx = -Infinity;
  for (const v of left) minx = Math.min(minx, v);
  for (const v of right) maxx = Math.max(maxx, v);
  const width = maxx - minx;
  // Every box's centre and depth from the offsets, parents before their children.
  root.x = -minx;
  root.depth = 0;
  let depth = 0;
  for (const n of all) {
    depth = Math.max(depth, n.depth);
    for (const c of n.shown) {
      c.x = n.x + c.dx;
      c.depth = n.depth + 1;
    }
  }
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
