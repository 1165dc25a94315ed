// The machine pane's output and trace boxes: the tails the worker keeps (tail.js), drawn in
// blocks laid out only where in sight, held back while the learner reads an earlier part of
// a run that goes on, and the trace's lines with their places in the source.
import { $ } from './html.js';
import { blocks, rows } from './tail.js';
import { wordat } from './sourcemap.js';

const BOXES = ['output', 'trace-lines'];

// showtext: a long text in blocks, laid out only where in sight; the box stays at its end
// when it was there (asked before the change, and set after it by a scroll that reads no
// layout, so that the blocks out of sight are never laid out). While a run goes on and the
// reader has scrolled back, the text he reads stays as it is: the tail slides on, and a
// tail of longer lines is shorter, which would throw him to its end; the latest text is
// shown once he scrolls to the end, or the run pauses or ends (showheld).
const held = new Map(); // pre: the text it holds back
export function showtext(pre, text, running = false) {
  const box = pre.parentElement;
  const atend = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  if (running && !atend && pre.childElementCount) {
    held.set(pre, text);
    return;
  }
  held.delete(pre);
  pre.replaceChildren(...blocks(text).map((b) => {
    const d = document.createElement('div');
    d.textContent = b;
    d.style.containIntrinsicBlockSize = `auto ${rows(b)}lh`; // its height, about, until laid out
    return d;
  }));
  if (atend) box.scrollTop = 1e9;
}

// showheld: the texts held back, shown now that the run has paused or ended.
export function showheld() {
  for (const [pre, text] of [...held]) showtext(pre, text);
}

// cleario: both boxes and their notes emptied, for a new load.
export function cleario() {
  held.clear();
  for (const id of BOXES) $(id).replaceChildren();
  $('output-count').textContent = $('trace-count').textContent = '';
}

// placetrace: trace lines with the field stackvm adds with the map: each word's LINE:COL,
// '-' for the start-up words.
export function placetrace(text, map) {
  if (!map || text === '') return text;
  return text.replace(/^(\d+)\t.*$/gm, (line, pc) => {
    const w = wordat(map, Number(pc));
    return `${line}\t${w ? `${w.line}:${w.col}` : '-'}`;
  });
}

export function setupoutput() {
  for (const id of BOXES) {
    const pre = $(id);
    pre.parentElement.addEventListener('scroll', () => {
      const box = pre.parentElement;
      if (held.has(pre) && box.scrollTop + box.clientHeight >= box.scrollHeight - 4) showtext(pre, held.get(pre));
    });
  }
}
