// The listing pane: the compiler's function names and listing, a line per code word with its
// address, line and colour; the machine's marks on it (the running process's pc, the other
// processes', an error's, the breakpoints); a click, or Enter on the focused line, sets or
// clears a word's breakpoint; the hover tells what a line's instruction does.
import { $, html, sethtml } from './html.js';
import { wordat } from './sourcemap.js';
import { item, addpane } from './highlight.js';
import { explain } from './instr.js';
import { showtip, hidetip } from './tip.js';

const BLOCK_LINES = 200;

// showlisting: the names, and the listing, a span per line with its code address (the
// ":name" line of a fun word has that word's), so a line can be found and marked by address,
// and its word's line and span.
export function showlisting(names, listing, map, colours) {
  $('names').textContent = names.map((n) => n + '\n').join('');
  const lines = [];
  let addr = '';
  for (const line of listing.split('\n').slice(0, -1)) {
    const m = /^(\d+) /.exec(line);
    if (m) addr = m[1];
    const w = wordat(map, Number(addr));
    const it = item(colours, w?.line, w);
    lines.push(html`<span class="line${it.cls && ' ' + it.cls}" data-addr="${addr}"${it.attrs}>${line}\n</span>`);
  }
  // In blocks of lines, each laid out only when in sight: a long program's listing is
  // thousands of lines.
  const blocks = [];
  for (let i = 0; i < lines.length; i += BLOCK_LINES) {
    const part = lines.slice(i, i + BLOCK_LINES);
    blocks.push(html`<div class="block" style="contain-intrinsic-block-size: auto ${part.length}lh">${part}</div>`);
  }
  sethtml($('listing'), html`${blocks}`);
}

// marklisting: the machine's marks of snapshot s (null: none) and the breakpoints (words:
// the words' own addresses, addrs: every address a run stops at); scroll: the pc or the
// error brought into sight.
export function marklisting(s, words, addrs, scroll = false) {
  const lines = document.querySelectorAll('#listing .line');
  if (!s?.procs) s = null;
  const others = new Set(s ? s.procs.filter((p) => !p.current && p.state !== 'ended' && p.pc).map((p) => String(p.pc)) : []);
  const pc = s && s.status === 'paused' ? String(s.pc) : '';
  const errpc = s && s.status === 'failed' ? String(s.errpc) : '';
  const bywords = new Set([...words].map(String));
  const bylines = new Set(addrs.map(String));
  let first = null;
  for (const l of lines) {
    const a = l.dataset.addr;
    l.classList.toggle('pc', a === pc);
    l.classList.toggle('pcother', others.has(a));
    l.classList.toggle('errpc', a === errpc);
    l.classList.toggle('bp', bywords.has(a));
    l.classList.toggle('bpline', !bywords.has(a) && bylines.has(a));
    if (!first && (a === pc || a === errpc)) first = l;
  }
  if (scroll && first) {
    const box = $('listing').parentElement;
    const r = first.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    if (r.top < b.top || r.bottom > b.bottom) box.scrollTop += r.top - b.top - b.height / 3;
  }
}

// setuplisting: the pane's part of the highlight, and its keys and clicks; toggleword(a)
// sets or clears the breakpoint of the word at a.
export function setuplisting({ toggleword }) {
  const listing = $('listing');
  addpane('listing', listing, listing.parentElement);
  listing.addEventListener('click', (e) => {
    const line = e.target.closest('.line');
    if (!line || !line.dataset.addr) return;
    toggleword(Number(line.dataset.addr));
  });
  // The keyboard: the arrows move a cursor line (focused, so that the highlight follows it),
  // Enter or Space sets or clears its breakpoint.
  listing.addEventListener('keydown', (e) => {
    const lines = [...document.querySelectorAll('#listing .line')];
    if (!lines.length) return;
    const at = lines.indexOf(document.activeElement);
    const move = { ArrowDown: 1, ArrowUp: -1, PageDown: 20, PageUp: -20, Home: -1e9, End: 1e9 }[e.key];
    if (move !== undefined) {
      e.preventDefault();
      const next = lines[Math.max(0, Math.min(lines.length - 1, (at < 0 ? 0 : at + move)))];
      for (const l of lines) l.tabIndex = -1;
      next.tabIndex = 0;
      next.focus();
      return;
    }
    if ((e.key === 'Enter' || e.key === ' ') && at >= 0) {
      e.preventDefault();
      toggleword(Number(lines[at].dataset.addr));
    }
  });
  // Hovering (or focusing) a line tells what its instruction does.
  listing.addEventListener('mouseover', (e) => {
    const line = e.target.closest('.line');
    if (!line) return;
    const text = line.textContent.replace(/^\d+ +(:\S+\n +)?/, '').trim();
    const x = explain(text);
    if (!x) return hidetip();
    showtip(line, html`<b>${x.head}</b> ${x.meaning}${x.argument && html`<br><i>argument</i>: ${x.argument}`}${x.stack && html`<br>${x.stack}`}`);
  });
  listing.addEventListener('mouseleave', hidetip);
}
