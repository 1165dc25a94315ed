// One highlight across the stages: every source line that code comes from has a colour,
// and its tokens, tree nodes, listing lines and object file words carry it too (class lc
// and lcK). Hovering or focusing any of them, or putting the editor's cursor on a line,
// highlights the matching parts of every pane (class hl) and scrolls each other pane to the
// first of them. An item is an element with data-line (the source line it belongs to) and,
// when it comes from a span of the source, data-span ("LINE,COL,ENDLINE,ENDCOL").
import { within } from './sourcemap.js';
import { html } from './html.js';

export const COLOURS = 7; // the palette's size (style.css: .lc0 to .lc6)

// linecolours: each code line's colour, 0 to COLOURS - 1, in the order of the lines, so
// that neighbouring lines with code never share one.
export function linecolours(lines) {
  const colour = new Map();
  lines.forEach((n, k) => colour.set(n, k % COLOURS));
  return colour;
}

// colourclass: the classes of an item of line n, '' when the line has no colour.
export function colourclass(colours, n) {
  const k = colours?.get(n);
  return k === undefined ? '' : `lc lc${k}`;
}

// item: the classes and attributes that make an element of a pane an item of the highlight:
// its line's colour (colours: linecolours), its line and its span.
export function item(colours, line, span) {
  if (!line) return { cls: '', attrs: '' };
  return {
    cls: colourclass(colours, line),
    attrs: html` data-line="${line}"${span && html` data-span="${spanattr(span)}"`}`,
  };
}

export const spanattr = (s) => (s && s.line ? `${s.line},${s.col},${s.endline},${s.endcol}` : '');

export function readspan(text) {
  if (!text) return null;
  const [line, col, endline, endcol] = text.split(',').map(Number);
  return line ? { line, col, endline, endcol } : null;
}

// matches: whether an item { line, span } is part of what the target points at: a line
// ({ line }) takes the items of that line; a span ({ span }) the items whose span lies in it.
export function matches(item, target) {
  if (target.span) {
    if (item.span === undefined) item.span = readspan(item.spantext);
    return within(item.span, target.span);
  }
  return item.line === target.line;
}

// The page's side: the panes, their items, what is highlighted.
const panes = new Map(); // name -> { root, scroller, fill, items: [{ el, line, span }] }
let shown = []; // the highlighted elements
let hovered = null; // what the pointer or the keyboard focus points at
let cursor = null; // the editor's cursor line, while the editor has the focus
let editor = null; // { mark(target), reveal(target) }, the source pane's side

// addpane: a pane whose items are the elements with data-line under root; scroller is the
// element that scrolls them. A pane that makes its parts only as they come near its sight
// gives fill(lo, hi), which makes those that may hold items of lines lo to hi and says
// whether it made any, and tells of the parts it makes of itself by grown(name).
export function addpane(name, root, scroller, fill = null) {
  panes.set(name, { root, scroller, fill, items: null });
  const enter = (e) => {
    const el = e.target.closest?.('[data-line]');
    if (!el || !root.contains(el)) return;
    hover({ line: Number(el.dataset.line), span: readspan(el.dataset.span), pane: name, el });
  };
  const leave = (e) => {
    const to = e.relatedTarget?.closest?.('[data-line]');
    if (to && root.contains(to)) return;
    hover(null);
  };
  root.addEventListener('mouseover', enter);
  root.addEventListener('mouseout', leave);
  root.addEventListener('focusin', enter);
  root.addEventListener('focusout', leave);
}

// reindex: the items of a pane to be read again, after it was drawn anew; they are read
// when a hover first needs them, not while the page draws a compile.
export function reindex(name) {
  panes.get(name).items = null;
  shown = shown.filter((el) => el.isConnected);
  if (hovered || cursor) setTimeout(() => apply(false), 0);
}

// grown: more of the pane's items made (a part come near its sight): those that what is
// pointed at now takes are highlighted.
export function grown(name) {
  const p = panes.get(name);
  p.items = null;
  shown = shown.filter((el) => el.isConnected);
  const t = hovered ?? cursor;
  if (!t) return;
  const target = targetof(t);
  for (const item of items(p)) {
    if (!matches(item, target) || item.el.classList.contains('hl')) continue;
    item.el.classList.add('hl');
    shown.push(item.el);
  }
}

// items: the pane's items, read from its elements once per drawing; an item's span is read
// from its text when a span is first asked of it.
function items(p) {
  if (!p.items) {
    p.items = [];
    for (const el of p.root.querySelectorAll('[data-line]'))
      p.items.push({ el, line: Number(el.getAttribute('data-line')), spantext: el.getAttribute('data-span'), span: undefined });
  }
  return p.items;
}

export function seteditor(side) {
  editor = side;
}

// hover: what the pointer or focus points at now (null: nothing), as { line, span, pane, el }.
export function hover(target) {
  hovered = target;
  apply(true);
}

// setcursor: the editor's cursor line (0: the editor has not the focus).
export function setcursor(line) {
  const next = line ? { line, pane: 'source' } : null;
  if (next?.line === cursor?.line) return;
  cursor = next;
  if (!hovered) apply(true);
}

// targetof: what t points at: a span from the source pane or a line item points at its
// line's items, any other item at the items within its span.
const targetof = (t) => (t.span && t.pane !== 'source' ? { span: t.span } : { line: t.line });

// The pane under the pointer stays where it is.
function apply(reveal) {
  const t = hovered ?? cursor;
  for (const el of shown) el.classList.remove('hl', 'hlself');
  shown = [];
  const target = t && targetof(t);
  editor?.mark(t ? { ...target, line: t.line } : null);
  if (!t) return;
  const lo = target.span ? target.span.line : target.line;
  const hi = target.span ? target.span.endline : target.line;
  for (const [name, p] of panes) {
    if (p.fill?.(lo, hi)) p.items = null;
    let first = null;
    for (const item of items(p)) {
      if (!matches(item, target)) continue;
      item.el.classList.add('hl');
      shown.push(item.el);
      first ??= item.el;
    }
    if (reveal && first && name !== t.pane) revealin(p.scroller, first);
  }
  if (t.el) {
    t.el.classList.add('hlself');
    shown.push(t.el);
  }
  if (reveal && t.pane !== 'source') editor?.reveal(target.span ?? { line: t.line });
}

// revealin: el scrolled into sight inside scroller, which alone moves (the page does not);
// a tree's picture that scrolls inside it is scrolled first.
export function revealin(scroller, el) {
  if (!scroller || !el.isConnected) return;
  const inner = el.closest?.('.picture');
  if (inner && inner !== scroller && scroller.contains(inner)) revealin(inner, el);
  const box = scroller.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return; // not laid out (a folded or hidden part)
  if (r.top < box.top) scroller.scrollTop -= box.top - r.top + 8;
  else if (r.bottom > box.bottom) scroller.scrollTop += Math.min(r.top - box.top - 8, r.bottom - box.bottom + 8);
  if (r.left < box.left) scroller.scrollLeft -= box.left - r.left + 8;
  else if (r.right > box.right) scroller.scrollLeft += Math.min(r.left - box.left - 8, r.right - box.right + 8);
}
