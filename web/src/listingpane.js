// The listing pane: the compiler's function names and listing, a line per code word with its
// address, line and colour; the machine's marks on it (the running process's pc, the other
// processes', an error's, the breakpoints); a click, or Enter on the focused line, sets or
// clears a word's breakpoint; the hover tells what a line's instruction does.
import { $, html, sethtml } from './html.js';
import { wordat } from './sourcemap.js';
import { item, addpane, grown } from './highlight.js';
import { showblocks, inlines } from './textblocks.js';
import { explain } from './instr.js';
import { showtip, hidetip } from './tip.js';

const BLOCK_LINES = 100;
const AT_ONCE = 400; // lines made at once from the top (textblocks.js)

let make = null; // the latest listing's blocks (textblocks.js, showblocks)
// The machine's marks as last set: the running process's pc, the other processes', an
// error's, the words with a breakpoint of their own and every address a run stops at, each
// as the text of data-addr; the lines of a block made later take them too.
let marks = { pc: '', others: new Set(), errpc: '', bywords: new Set(), bylines: new Set() };

// showlisting: the names, and the listing, a span per line with its code address (the
// ":name" line of a fun word has that word's), so a line can be found and marked by address,
// and its word's line and span. In blocks of lines, its text alone until a block is made: at
// once those in sight, the rest by the function returned, after each await still() (a
// pacer, html.js), which resolves to whether all were made.
export function showlisting(names, listing, map, colours) {
  $('names').textContent = names.map((n) => n + '\n').join('');
  const blocks = [];
  let addr = '';
  for (const line of listing.split('\n').slice(0, -1)) {
    const m = /^(\d+) /.exec(line);
    if (m) addr = m[1];
    const w = wordat(map, Number(addr));
    let b = blocks[blocks.length - 1];
    if (!b || b.lines === BLOCK_LINES) {
      const rows = [];
      b = { text: '', rows, lines: 0, count: 0, lo: Infinity, hi: -Infinity, first: Number(addr), last: 0 };
      b.items = () => html`${rows.map(([line, addr, w]) => {
        const it = item(colours, w?.line, w);
        return html`<span class="line${it.cls && ' ' + it.cls}" data-addr="${addr}"${it.attrs}>${line}\n</span>`;
      })}`;
      blocks.push(b);
    }
    b.rows.push([line, addr, w]);
    b.text += line + '\n';
    b.lines++;
    b.count++;
    b.last = Number(addr);
    if (w?.line) {
      b.lo = Math.min(b.lo, w.line);
      b.hi = Math.max(b.hi, w.endline);
    }
  }
  make = showblocks($('listing'), $('listing').parentElement, blocks, AT_ONCE, (made) => {
    for (const b of made) putmarks(b.el.querySelectorAll('.line'));
    grown('listing');
  });
  // The rest: the debugger's lines all there once the compile is drawn, each block in a
  // piece of work of its own.
  const rest = make;
  return async (still) => {
    for (const b of blocks) {
      if (b.made) continue;
      if (!(await still())) return false;
      rest((x) => x === b);
    }
    return true;
  };
}

// putmarks: the machine's marks (marks) put on listing lines.
function putmarks(lines) {
  const m = marks;
  for (const l of lines) {
    const a = l.dataset.addr;
    l.classList.toggle('pc', a === m.pc);
    l.classList.toggle('pcother', m.others.has(a));
    l.classList.toggle('errpc', a === m.errpc);
    l.classList.toggle('bp', m.bywords.has(a));
    l.classList.toggle('bpline', !m.bywords.has(a) && m.bylines.has(a));
  }
}

// marklisting: the machine's marks of snapshot s (null: none) and the breakpoints (words:
// the words' own addresses, addrs: every address a run stops at); scroll: the pc or the
// error brought into sight. The lines of the pcs are made where they are not yet.
export function marklisting(s, words, addrs, scroll = false) {
  if (!s?.procs) s = null;
  const others = new Set(s ? s.procs.filter((p) => !p.current && p.state !== 'ended' && p.pc).map((p) => String(p.pc)) : []);
  const pc = s && s.status === 'paused' ? String(s.pc) : '';
  const errpc = s && s.status === 'failed' ? String(s.errpc) : '';
  marks = { pc, others, errpc, bywords: new Set([...words].map(String)), bylines: new Set(addrs.map(String)) };
  const pcs = [pc, errpc, ...others].filter((a) => a !== '').map(Number);
  make?.((b) => pcs.some((a) => a >= b.first && a <= b.last));
  putmarks(document.querySelectorAll('#listing .line'));
  const first = scroll && document.querySelector('#listing .line.pc, #listing .line.errpc');
  if (first) {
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
  addpane('listing', listing, listing.parentElement, (lo, hi) => make?.(inlines(lo, hi)) ?? false);
  listing.addEventListener('click', (e) => {
    const line = e.target.closest('.line');
    if (!line || !line.dataset.addr) return;
    toggleword(Number(line.dataset.addr));
  });
  // The keyboard: the arrows move a cursor line (focused, so that the highlight follows it),
  // Enter or Space sets or clears its breakpoint.
  listing.addEventListener('keydown', (e) => {
    const move = { ArrowDown: 1, ArrowUp: -1, PageDown: 20, PageUp: -20, Home: -1e9, End: 1e9 }[e.key];
    // A walk by the keys goes over every line: those not yet made are made.
    if (move !== undefined) make?.(() => true);
    const lines = [...document.querySelectorAll('#listing .line')];
    if (!lines.length) return;
    const at = lines.indexOf(document.activeElement);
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
