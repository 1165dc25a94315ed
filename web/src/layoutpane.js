// The layout pane: a row per source line with the tokens the parser receives on it, those
// the layout rule inserts told from those written; the tokens inserted at the end of input
// come on a row of their own.
import { $, html, sethtml } from './html.js';
import { item, addpane, grown } from './highlight.js';

// The rows are made in blocks, each only once it comes near the pane's sight (or the
// highlight asks for its tokens): a long program's rows, a span a token, would be thousands
// of elements that the browser styles and lays out at every compile and every key.
const BLOCK_ROWS = 40;
const NEAR_PX = 800; // a block this near the pane's sight is made before it comes in
// A row's height, to hold a block's place until it is made: a line of tokens, their
// borders and margins, or the source column's lines of text (14em of 12.5px characters).
const ROW_PX = 20;
const WRAPPED_PX = 15;
const SRC_CHARS = 21;

let blocks = []; // { el, rows, html (), lo, hi (the lines its items point at), height, made }
let sight = null; // the IntersectionObserver that makes the blocks coming near
const view = { top: 0, height: 0 }; // the pane's scroll position and height, as last seen

// rowheight: the estimated height of a row of src with tokens toks.
function rowheight(src, toks) {
  const wrapped = Math.ceil(src.length / SRC_CHARS);
  return Math.max(ROW_PX + Math.floor(toks.length / 16) * ROW_PX, wrapped * WRAPPED_PX + 2);
}

// rowhtml: the row of line n (past: the row of the tokens after the end of input) with the
// source line src and its tokens toks.
function rowhtml({ n, past, src, toks }, colours) {
  const out = toks.map((tk) => {
    const text = tk.cls === 'e' ? 'tkEOF' : tk.cls === 'x' ? 'tkOTHER' : tk.text;
    const title = tk.inserted ? html` title="inserted by the layout rule"`
      : tk.cls === 'x' && html` title="a character that starts no token"`;
    // An inserted token belongs to its row's line, but takes no colour: it has no text.
    const it = tk.span ? item(colours, tk.span.line, tk.span) : { cls: '', attrs: !past && html` data-line="${n}"` };
    return html`<span class="tok ${tk.cls}${tk.inserted && ' ins'}${it.cls && ' ' + it.cls}"${title}${it.attrs}>${text}</span>`;
  });
  return past
    ? html`<div class="row end"><span class="ln"></span><span class="src">end of input</span><span class="toks">${out}</span></div>`
    : html`<div class="row"><span class="ln">${n}</span><span class="src">${src}</span><span class="toks">${out}</span></div>`;
}

// showlayout: the rows of source with its tokens (output.js, parsetokens), each token an
// item of the highlight in its line's colour (colours: highlight.js, linecolours); the
// blocks in sight and near it made at once, the others as they come near.
export function showlayout(source, tokens, colours) {
  const lines = source.split('\n');
  const byline = new Map();
  for (const tk of tokens) {
    if (!byline.has(tk.line)) byline.set(tk.line, []);
    byline.get(tk.line).push(tk);
  }
  blocks = [];
  let block = null;
  const last = Math.max(lines.length, ...byline.keys());
  for (let n = 1; n <= last; n++) {
    const past = n > lines.length || (n === lines.length && lines[n - 1] === '');
    if (past && !byline.has(n)) continue;
    if (!block || block.rows.length === BLOCK_ROWS) {
      block = { el: null, rows: [], lo: Infinity, hi: -Infinity, height: 0, made: false };
      blocks.push(block);
    }
    const toks = byline.get(n) ?? [];
    for (const tk of toks) {
      const [lo, hi] = tk.span ? [tk.span.line, tk.span.endline] : past ? [Infinity, -Infinity] : [n, n];
      block.lo = Math.min(block.lo, lo);
      block.hi = Math.max(block.hi, hi);
    }
    block.height += rowheight(past ? '' : lines[n - 1], toks);
    block.rows.push({ n, past, src: past ? '' : lines[n - 1], toks });
  }
  for (const b of blocks) b.html = () => html`${b.rows.map((r) => rowhtml(r, colours))}`;
  // The blocks in sight, as far as the estimates tell, made with the rest's places.
  const box = $('layout');
  let y = 0;
  const parts = blocks.map((b) => {
    b.made = y < view.top + view.height + NEAR_PX && y + b.height > view.top - NEAR_PX;
    y += b.height;
    return b.made ? html`<div class="block" style="contain-intrinsic-block-size: auto ${b.height}px">${b.html()}</div>`
      : html`<div class="block" style="height: ${b.height}px"></div>`;
  });
  sight?.disconnect();
  sight = new IntersectionObserver((seen) => {
    let made = false;
    for (const e of seen) {
      const b = e.isIntersecting && blocks.find((x) => x.el === e.target);
      if (!b || b.made) continue;
      make(b);
      made = true;
    }
    if (made) grown('layout');
  }, { root: box, rootMargin: `${NEAR_PX}px 0px` });
  sethtml(box, html`${parts}`);
  blocks.forEach((b, i) => {
    b.el = box.children[i];
    if (!b.made) sight.observe(b.el);
  });
}

// make: block b's rows made in place of its placeholder.
function make(b) {
  b.made = true;
  sight.unobserve(b.el);
  sethtml(b.el, b.html());
  b.el.style.height = '';
  b.el.style.containIntrinsicBlockSize = `auto ${b.height}px`;
}

// fill: the blocks that may hold items of lines lo to hi made; whether any was.
function fill(lo, hi) {
  let made = false;
  for (const b of blocks) {
    if (b.made || b.hi < lo || hi < b.lo) continue;
    make(b);
    made = true;
  }
  return made;
}

export function setuplayout() {
  const box = $('layout');
  addpane('layout', box, box, fill);
  box.addEventListener('scroll', () => {
    view.top = box.scrollTop;
  }, { passive: true });
  new ResizeObserver(([e]) => {
    view.height = e.contentRect.height;
  }).observe(box);
}
