// What the machine pane shows of a snapshot (machinestate.js), as HTML text and words: the
// stack by frames, the processes, the globals and the timeline. Functions of the snapshot
// and the map alone, so that they run under node as they do in the page.
import { html, plural } from './html.js';
import { lineof } from './frames.js';
import { funat, wordat } from './sourcemap.js';

// A word of a frame: its name, its value, its frame offset and address (smaller); its value
// tells on hover what it is the address of.
function wordrow(w, cls = '') {
  const kind = w.name ? '' : ' work';
  return html`<tr class="word${kind}${cls && ' ' + cls}"><td class="name">${w.name}</td><td class="value" data-value="${w.value}">${w.value}</td><td class="where">${w.offset}</td><td class="where">${w.addr}</td></tr>`;
}

// stackof: the stack's heading note: its process, its depth and registers.
export function stackof(s) {
  const st = s.stack;
  return `process ${s.number}: ${plural(st.depth, 'word')}, sp ${st.sp}, fp ${st.fp}`;
}

// calledfrom: where a frame's call is, in the learner's terms: the caller's line, with the
// call word's address; the start-up code's call of main has no line.
function calledfrom(map, call) {
  const line = lineof(map, call);
  return line ? `called from ${line} (the call at ${call})` : `called by the start-up code at ${call}`;
}

// stackhtml: the stack, each frame innermost first as its function at its line, its locals
// by name and the words it works with; then what no frame holds. n: the snapshot's frames
// by name (frames.js, named); map: the map of source positions (sourcemap.js).
export function stackhtml(s, n, map) {
  const st = s.stack;
  const rows = [];
  if (n.entering) {
    rows.push(html`<tr class="frame entering"><th colspan="4">calling ${n.entering.name}<small>, ${calledfrom(map, n.entering.call)}</small></th></tr>`);
    for (const a of n.entering.args) rows.push(wordrow(a, 'cur'));
  }
  n.frames.forEach((f, j) => {
    const head = f.shared ? `${f.name}, shared frame` : f.name;
    const at = f.first ? '' : `${calledfrom(map, f.call)}, `;
    rows.push(html`<tr class="frame${j === 0 ? ' cur' : ''}"><th colspan="4">${head}${f.line && html`, <span class="fline">${f.line}</span>`}<small> \u00b7 ${at}fp ${f.fp}</small></th></tr>`);
    if (f.outside) rows.push(html`<tr class="note"><td colspan="4">on the stack of the process that started this one</td></tr>`);
    for (const w of f.words) rows.push(wordrow(w, j === 0 ? 'cur' : ''));
  });
  if (n.rest.length) {
    rows.push(html`<tr class="frame"><th colspan="4">below the frames</th></tr>`);
    for (const w of n.rest) rows.push(wordrow(w));
  }
  if (st.below > 0) rows.push(html`<tr class="more"><td colspan="4">\u2026 ${plural(st.below, 'deeper word')}</td></tr>`);
  if (st.rows.length === 0 && !n.frames.some((f) => f.outside)) rows.push(html`<tr class="more"><td colspan="4">empty</td></tr>`);
  return html`${rows}`;
}

// waitsat: where a waiting process waits: at a `ret` that would end a frame another
// process still shares; the `ret` a function ends with has the function's head for its
// span, which is not where the learner sees it wait: the function's last line is.
function waitsat(map, pc) {
  const f = funat(map, pc);
  const w = wordat(map, pc);
  const head = f && wordat(map, f.first);
  if (!w || !head || w.line !== head.line || pc === f.first) return lineof(map, pc);
  let last = w.line;
  for (let a = f.first; a <= f.last; a++) last = Math.max(last, wordat(map, a)?.line ?? 0);
  return `line ${last}, the end of ${f.name}`;
}

// procshtml: the processes table, a row per process, the running one marked, each with the
// line its pc is at (a waiting one's, waitsat).
export function procshtml(s, map) {
  const rows = s.procs.map((p) => html`<tr${p.current && html` class="cur"`}>${[[p.current && '\u25b6 ', p.number], p.state, p.pc ?? '', p.depth ?? '', p.calls ?? '']
    .map((v) => html`<td>${v}</td>`)}<td class="fline">${!p.pc ? '' : p.state === 'waiting' ? waitsat(map, p.pc) : lineof(map, p.pc)}</td></tr>`);
  return html`<tr><th title="process">proc</th><th>state</th><th>pc</th><th>depth</th><th>calls</th><th>at</th></tr>${rows}`;
}

// globalshtml: the globals by name: a scalar's value; an array's elements in a row, each
// its index on hover.
export function globalshtml(s) {
  const rows = s.globals.map((g) => {
    if (g.size === undefined) return html`<tr><td class="name">${g.name}</td><td class="value" data-value="${g.value}">${g.value}</td><td class="where">${g.addr}</td></tr>`;
    const more = g.size > g.words.length && html`<span class="more">\u2026 ${g.size - g.words.length} more</span>`;
    const cells = g.words.map((v, i) => html`<span class="el value" data-value="${v}" title="${g.name}[${i}] at ${g.at + i}">${v}</span>`);
    return html`<tr class="array"><td class="name">${g.name}[${g.size}]</td><td class="els">${cells}${more}</td><td class="where">${g.at}</td></tr>`;
  });
  return rows.length ? html`<tr><th>name</th><th>value</th><th>addr</th></tr>${rows}` : html`<tr><td>no globals</td></tr>`;
}

// timelineof: the timeline of snapshot s as { max, value, text }: the run so far, the step
// shown, and its end when it ended there.
export function timelineof(s) {
  const tl = s.status === 'unloaded' ? null : s.timeline;
  return {
    max: tl ? tl.furthest : 0,
    value: tl ? s.steps : 0,
    text: tl ? `step ${s.steps} of ${tl.furthest}${tl.ended ? ', the end' : ''}` : '',
  };
}
