// The breakpoints: on source lines (the editor's gutter, or F9 on the cursor's line) and on
// code words (a listing line), the code addresses where a run stops, their marks in the
// editor, and their list under the machine's buttons, each with a button that clears it.
import { $, html, sethtml } from './html.js';
import { breakwords, wordat } from './sourcemap.js';
import { breakpoints as breakgutter, movelines } from './editmarks.js';

export const breaks = {
  lines: new Set(), // the source lines with a breakpoint
  words: new Set(), // the code addresses with a breakpoint of their own
};

// The program they are set in: its map and the targets of its jumps (machineclient.js).
let prog = { map: null, jumps: [] };
// The words' breakpoints while the source is edited, as their addresses in the compile
// before, their lines (moved with the edits) and their places among their line's words, put back on the words there at the next compile;
// null when there has been no edit since.
let moved = null;
// The page's side (setupbreakpoints): changed() is told when they change, refused(text)
// says why a line takes none.
let side = { changed: () => {}, refused: () => {} };

// gutter: the editor's breakpoint gutter and its key, for the editor's extensions.
export const gutter = breakgutter((line) => toggleline(line));

export function setupbreakpoints(s) {
  side = s;
  $('breakpoint').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.line) breaks.lines.delete(Number(b.dataset.line));
    else breaks.words.delete(Number(b.dataset.word));
    side.changed();
  });
}

// setprogram: the breakpoints fitted to a newly compiled program of that many code words
// (null: the compile failed, and they wait for the next): those on words outside its code
// (the listing's, from address 3), or on lines without a statement, go.
export function setprogram(map, jumps, words) {
  prog = { map, jumps };
  if (words === null) return;
  if (moved) {
    breaks.words = new Set(moved.map((b) => lineword(map, b.line, b.k)).filter((a) => a));
    moved = null;
  }
  for (const a of [...breaks.words]) if (a < 3 || a > words) breaks.words.delete(a);
  for (const n of [...breaks.lines]) if (!breakwords(map, jumps, n).length) breaks.lines.delete(n);
}

// wordsofline: the code addresses of line n's words, in order.
function wordsofline(map, n) {
  const out = [];
  (map?.words ?? []).forEach((w, a) => {
    if (w?.line === n) out.push(a);
  });
  return out;
}

// lineword: the kth word of line n, or its last when it has fewer; 0 when it has none.
function lineword(map, n, k) {
  const all = wordsofline(map, n);
  return all.length ? all[Math.min(k, all.length - 1)] : 0;
}

// follow: the breakpoints moved with their lines by an edit (changes, from the text before
// to the text after); those of lines deleted go.
export function follow(changes, before, after) {
  moved ??= [...breaks.words].map((a) => {
    const w = wordat(prog.map, a);
    return w ? { a, line: w.line, k: wordsofline(prog.map, w.line).indexOf(a) } : null;
  }).filter(Boolean);
  const move = (n) => [...movelines(new Set([n]), changes, before, after)][0];
  breaks.lines = movelines(breaks.lines, changes, before, after);
  moved = moved.map((b) => ({ ...b, line: move(b.line) })).filter((b) => b.line);
  breaks.words = new Set(moved.map((b) => b.a)); // until the compile puts them on its words
  showbreaks();
}

// clearbreaks: none left, for a program of its own.
export function clearbreaks() {
  breaks.lines.clear();
  breaks.words.clear();
  moved = null;
  showbreaks();
}

// restore: the breakpoints a link holds.
export function restore(lines, words) {
  moved = null;
  breaks.lines = new Set(lines);
  breaks.words = new Set(words);
}

// breakaddrs: the code addresses where a run stops: the words' breakpoints and the lines'.
export function breakaddrs() {
  const all = new Set(breaks.words);
  for (const n of breaks.lines) for (const a of breakwords(prog.map, prog.jumps, n)) all.add(a);
  return [...all];
}

// breakmarks: the editor's marks of the breakpoints: the lines', and the lines of the words
// that have one of their own.
export function breakmarks() {
  const wordbreaks = new Set();
  for (const a of breaks.words) {
    const w = wordat(prog.map, a);
    if (w) wordbreaks.add(w.line);
  }
  return { breaks: new Set(breaks.lines), wordbreaks };
}

// showbreaks: the list of the breakpoints, each with a button that clears it.
export function showbreaks() {
  const items = [
    ...[...breaks.lines].sort((a, b) => a - b).map((n) => html`<button type="button" class="bpitem" data-line="${n}" title="clear the breakpoint on line ${n}">line ${n} \u00d7</button>`),
    ...[...breaks.words].sort((a, b) => a - b).map((a) => html`<button type="button" class="bpitem" data-word="${a}" title="clear the breakpoint at ${a}">${a} \u00d7</button>`),
  ];
  sethtml($('breakpoint'), items.length ? html`breakpoints: ${items}` : html``);
}

// toggleline: a breakpoint on source line n set or cleared; a line without a statement
// takes none.
export function toggleline(n) {
  if (breaks.lines.has(n)) breaks.lines.delete(n);
  else if (breakwords(prog.map, prog.jumps, n).length) breaks.lines.add(n);
  else {
    side.refused(`line ${n} has no statement to stop at`);
    return;
  }
  side.changed();
}

export function toggleword(a) {
  if (breaks.words.has(a)) breaks.words.delete(a);
  else breaks.words.add(a);
  side.changed();
}
