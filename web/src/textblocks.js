// Long panes of text in blocks of lines (the listing, the object file): a block holds its
// lines' text alone until it comes near the pane's sight, or the page asks for what it
// holds, and then its elements: the items of the highlight, the lines that take the
// machine's marks and clicks. Its text, and so its room, is the same either way; a block
// out of sight is not laid out at all (content-visibility, style.css).
import { html, sethtml } from './html.js';

const NEAR_PX = 800; // a block this near the pane's sight is made before it comes in

const observers = new Map(); // box -> the IntersectionObserver of its latest blocks

// showblocks: blocks [{ text, items: () => html`...`, count (of items), lines, lo, hi (the
// lines its items point at) }] drawn into box, which scroller scrolls, those that hold the
// first atonce items made at once (a short program's pane whole); made(blocks) is told of
// the blocks made after. Returns make(which), which makes the blocks for which which(block)
// holds and says whether it made any; a block made has b.el and b.made.
export function showblocks(box, scroller, blocks, atonce, made) {
  let count = 0;
  const parts = blocks.map((b, i) => {
    b.made = count < atonce;
    count += b.count;
    return html`<div class="block" data-block="${i}" style="contain-intrinsic-block-size: auto ${b.lines}lh">${b.made ? b.items() : b.text}</div>`;
  });
  const sight = new IntersectionObserver((seen) => {
    const now = [];
    for (const e of seen) {
      const b = blocks[Number(e.target.dataset.block)];
      if (!e.isIntersecting || b.made) continue;
      make1(b);
      now.push(b);
    }
    if (now.length) made(now);
  }, { root: scroller, rootMargin: `${NEAR_PX}px 0px` });
  observers.get(box)?.disconnect();
  observers.set(box, sight);
  const make1 = (b) => {
    b.made = true;
    sight.unobserve(b.el);
    sethtml(b.el, b.items());
  };
  sethtml(box, html`${parts}`);
  blocks.forEach((b, i) => {
    b.el = box.children[i];
    if (!b.made) sight.observe(b.el);
  });
  return (which) => {
    const now = blocks.filter((b) => !b.made && which(b));
    for (const b of now) make1(b);
    if (now.length) made(now);
    return now.length > 0;
  };
}

// inlines: whether block b may hold items of lines lo to hi.
export const inlines = (lo, hi) => (b) => b.lo <= hi && lo <= b.hi;
