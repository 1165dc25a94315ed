// The page's one tip box: a few lines beside an element, what an instruction of the listing
// does or what a value of the stack points at; it goes when the pointer leaves.
import { $, sethtml } from './html.js';

// showtip: content (html`...`) shown beside element at.
export function showtip(at, content) {
  const tip = $('tip');
  sethtml(tip, content);
  tip.hidden = false;
  const r = at.getBoundingClientRect();
  const w = tip.offsetWidth;
  const h = tip.offsetHeight;
  let x = r.right + 8;
  if (x + w > window.innerWidth - 4) x = Math.max(4, r.left - w - 8);
  let y = r.top;
  if (y + h > window.innerHeight - 4) y = Math.max(4, window.innerHeight - h - 4);
  tip.style.left = `${x + window.scrollX}px`;
  tip.style.top = `${y + window.scrollY}px`;
}

export function hidetip() {
  $('tip').hidden = true;
}
