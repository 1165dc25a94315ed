// The machine pane: runs the compiled object file in the machine's Web Worker (worker.js)
// and shows what the worker reports in the learner's terms: the line of the word that runs
// next, marked in the editor and the listing; the frames of the running process, each its
// function at its line with its locals by name; the processes, the globals, the output, the
// trace and a run-time error at its place with its chain of calls. Breakpoints are set on
// source lines (the editor's gutter) and on listing words.
import { $, html, plural, sethtml } from './html.js';
import * as msg from './messages.js';
import { readoptions, newrun, mustreload, takeio, statusline } from './panestate.js';
import { blocks, rows } from './tail.js';
import { breakwords, wordat, spancols, stepwords } from './sourcemap.js';
import { named, whatis, lineof, errorplace } from './frames.js';
import { setmarks, putmarks, breakpoints as breakgutter, reveal } from './editmarks.js';
import { opcode } from './instr.js';
import { showtip, hidetip } from './tip.js';

const STOP_WAIT_MS = 2000; // a worker that does not answer Stop by then is restarted

// nothingtodo: no report waits to be drawn (null: unchanged).
function nothingtodo() {
  return { output: null, outputnote: null, trace: null, tracenote: null, progress: null, state: false };
}

// The pane's state: what lasts from one load to the next, and in run what the latest load
// has shown, made afresh at every load.
const pane = {
  worker: null,
  program: null, // the object file's bytes, null when the compile failed
  prog: null, // the compile's map, colours and code words (main.js)
  jumps: [], // the target of each `jmp` word, by address
  lines: new Set(), // the source lines with a breakpoint
  words: new Set(), // the code addresses with a breakpoint of their own
  loadid: 0, // the latest load: reports of older ones are dropped
  stoptimer: 0,
  asked: 0, // when the latest run or step was asked for
  shown: 0, // states shown, for the tests: body[data-machine]
  run: newrun(),
  named: null, // the latest snapshot's frames by name (frames.js)
  want: null, // the step the timeline asks for while a jump is still on its way
  gostep: 0, // a link's step, gone to once its program has loaded
  urltimer: 0,
  // What the worker reported and the screen does not show yet: it is drawn once a frame,
  // whatever the number of reports, so a flood of output cannot hold the page up.
  todo: nothingtodo(),
  frame: 0,
};

// machinestate: the pane's side for the page (main.js): the editor's breakpoint gutter, the
// editor itself, what the link holds of the pane and how it restores it, and changed(),
// called when that changes.
export const machinestate = {
  view: null,
  changed: () => {},
  breakgutter: breakgutter((line) => toggleline(line)),
  shared: () => ({ input: $('input').value, lines: [...pane.lines], words: [...pane.words], turn: $('slice').value, step: shownstep() }),
  sameshared(f) {
    const s = this.shared();
    return s.input === f.input && s.turn === f.turn && String(s.lines.sort()) === String([...f.lines].sort()) &&
      String(s.words.sort()) === String([...f.words].sort()) && s.step === f.step;
  },
  restore(f) {
    $('input').value = f.input;
    $('slice').value = f.turn;
    pane.lines = new Set(f.lines);
    pane.words = new Set(f.words);
    pane.gostep = f.step;
  },
};

function startworker() {
  pane.worker = new Worker('worker.js', { type: 'module' });
  pane.worker.onmessage = (e) => report(e.data);
}

// options: what the fields ask for, as the command line's options, or { error }.
function options() {
  return readoptions({ limit: $('limit').value, slice: $('slice').value, trace: $('trace').checked, input: $('input').value, check: $('check').checked });
}

// The statement words, where the steps by statement stop (sourcemap.js).
const stmts = () => stepwords(pane.prog?.map, pane.jumps);

// load: a fresh instance of the machine with the program, the input and the options.
function load() {
  const o = options();
  if (o.error) {
    showerror(o.error);
    return false;
  }
  pane.loadid++;
  pane.run = newrun(o);
  $('trace-head').hidden = $('trace-box').hidden = !o.trace;
  cleario();
  showerror('');
  $('machine-pane').dataset.status = 'loading';
  pane.worker.postMessage(msg.load(pane.loadid, pane.program, new TextEncoder().encode(o.input), o, stmts(), pane.prog?.maptext));
  return true;
}

// breakaddrs: the code addresses where a run stops: the words' breakpoints and the lines'.
function breakaddrs() {
  const all = new Set(pane.words);
  for (const n of pane.lines) for (const a of breakwords(pane.prog?.map, pane.jumps, n)) all.add(a);
  return [...all];
}

// go: a run or a step (messages.js); a program that has ended or failed, or has not begun
// and whose options changed, starts again from the beginning first.
function go(how, step = 0) {
  if (!pane.program || pane.run.pending) return;
  pane.asked = performance.now();
  if (BACKS.has(how)) {
    // Back in the run that is shown, whatever the fields say now.
    if (!canback()) return;
  } else if (mustreload(pane.run, options()) && !load()) return;
  pane.run.pending++;
  pane.worker.postMessage(msg.go(pane.loadid, how, breakaddrs(), step));
  buttons();
  if (how === 'run') status(`running \u00b7 ${pane.run.state?.steps ?? 0} steps`, 'running');
}

const BACKS = new Set(['back', 'backinstr', 'backrun', 'to']);

// canback: the machine stands in a run that it can go back in (loaded, and not unloaded
// since).
function canback() {
  const s = pane.run.state;
  return !!s && !!s.timeline && s.status !== 'unloaded';
}

// shownstep: the step the machine stands at, for the link: 0 before a run has begun.
function shownstep() {
  const s = pane.run.state;
  return s && s.timeline && s.status !== 'unloaded' ? s.steps : 0;
}

// jump: the machine to the step the timeline asks for, once no run or jump is on its way.
function jump() {
  if (pane.want === null || pane.run.pending) return;
  const k = pane.want;
  pane.want = null;
  if (k !== pane.run.state?.steps) go('to', k);
}

// stop: the run ended; e, the click or key that asked for it, whose time (when the browser
// made the event, before the page took it in) the benchmark's time of Stop counts from.
function stop(e) {
  if (!pane.run.pending) return;
  pane.asked = e?.timeStamp ?? performance.now();
  pane.worker.postMessage(msg.stop());
  clearTimeout(pane.stoptimer);
  // A chunk lasts some milliseconds, so the worker answers at once; if it does not, it is
  // ended and a new one loads the program again.
  pane.stoptimer = setTimeout(() => {
    pane.worker.terminate();
    startworker();
    pane.run = newrun();
    load();
    status('stopped: the machine did not answer and was started again', 'failed');
    buttons();
  }, STOP_WAIT_MS);
}

// report: a message from the worker, taken in at once and drawn at the next frame.
function report(m) {
  if (m.id !== pane.loadid) return;
  const run = pane.run;
  const todo = pane.todo;
  const shown = takeio(run, m);
  for (const k of ['output', 'outputnote', 'trace', 'tracenote']) if (shown[k] !== undefined) todo[k] = shown[k];
  switch (m.type) {
    case msg.PROGRESS:
      todo.progress = m.steps;
      break;
    case msg.STATE:
      if (m.defaults) $('slice').placeholder = String(m.defaults.slice); // the command line's turn
      if (m.reason && (m.reason !== 'loaded' || m.back)) run.pending = Math.max(0, run.pending - 1);
      clearTimeout(pane.stoptimer);
      run.state = m;
      todo.progress = null;
      todo.state = true;
      break;
  }
  // A pause or an end is drawn at once; the reports of a run in progress at the next frame.
  if (m.type === msg.STATE) {
    cancelAnimationFrame(pane.frame);
    draw();
  } else if (!pane.frame) pane.frame = requestAnimationFrame(draw);
}

// draw: what the reports since the last frame changed.
function draw() {
  pane.frame = 0;
  const todo = pane.todo;
  const running = !todo.state;
  if (todo.output !== null) showtext($('output'), todo.output, running);
  if (todo.outputnote !== null) $('output-count').textContent = todo.outputnote;
  if (todo.trace !== null) showtext($('trace-lines'), placetrace(todo.trace), running);
  if (todo.tracenote !== null) $('trace-count').textContent = todo.tracenote;
  if (todo.progress !== null) {
    status(`running \u00b7 ${todo.progress} steps`, 'running');
    // The timeline grows with the run.
    const t = $('timeline');
    if (todo.progress > Number(t.max)) [t.max, t.value] = [String(todo.progress), String(todo.progress)];
    $('timeline-at').textContent = `step ${todo.progress}`;
  }
  if (todo.state) for (const [pre, text] of [...held]) showtext(pre, text);
  if (todo.state) show();
  pane.todo = nothingtodo();
}

// placetrace: trace lines with the field stackvm adds with the map: each word's LINE:COL,
// '-' for the start-up words.
function placetrace(text) {
  const map = pane.prog?.map;
  if (!map || text === '') return text;
  return text.replace(/^(\d+)\t.*$/gm, (line, pc) => {
    const w = wordat(map, Number(pc));
    return `${line}\t${w ? `${w.line}:${w.col}` : '-'}`;
  });
}

// showtext: a long text in blocks, laid out only where in sight; the box stays at its end
// when it was there (asked before the change, and set after it by a scroll that reads no
// layout, so that the blocks out of sight are never laid out). While a run goes on and the
// reader has scrolled back, the text he reads stays as it is: the tail slides on, and a
// tail of longer lines is shorter, which would throw him to its end; the latest text is
// shown once he scrolls to the end, or the run pauses or ends.
const held = new Map(); // pre: the text it holds back
function showtext(pre, text, running = false) {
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
for (const id of ['output', 'trace-lines']) {
  const pre = $(id);
  pre.parentElement.addEventListener('scroll', () => {
    const box = pre.parentElement;
    if (held.has(pre) && box.scrollTop + box.clientHeight >= box.scrollHeight - 4) showtext(pre, held.get(pre));
  });
}

function cleario() {
  held.clear();
  for (const id of ['output', 'trace-lines']) $(id).replaceChildren();
  $('output-count').textContent = $('trace-count').textContent = '';
  pane.todo = nothingtodo();
}

function status(text, cls, title = '') {
  const s = $('machine-status');
  s.textContent = text;
  s.className = cls;
  s.title = title;
}

// showerror: the machine's error line, and after it what stackvm prints with the map
// (placed: frames.js, errorplace), each place a link to its line.
function showerror(text, placed = []) {
  const box = $('machine-error');
  box.hidden = text === '';
  if (!placed.length) {
    box.textContent = text;
    return;
  }
  const lines = placed.map((p) => (p.line ? html`\n<a href="#" data-line="${p.line}" class="chain">${p.text}</a>` : html`\n${p.text}`));
  sethtml(box, html`${text}${lines}`);
}

function show() {
  const s = pane.run.state;
  const p = $('machine-pane');
  p.dataset.status = s.status;
  // For the tests: whether the runs take the fast path.
  if (s.status !== 'unloaded') p.dataset.path = s.fast ? 'fast' : 'checked';
  const map = pane.prog?.map;
  pane.named = s.status === 'unloaded' ? null : named(s, map);
  const w = s.status === 'paused' ? wordat(map, s.pc) : null;
  const line = statusline(s, pane.run.pending, w ? `line ${w.line}` : '');
  status(line.text, line.cls, w ? `the word at pc ${s.pc} comes from ${spancols(w)}` : '');
  // The check is on unless its box is cleared: a run without it says so beside the status.
  $('machine-check').textContent = s.status !== 'unloaded' && s.checked === false ? '\u00b7 addresses not checked' : '';
  const failed = s.status === 'failed' ? wordat(map, s.errpc) : null;
  const placed = failed ? errorplace(map, s.errpc, s.sites) : [];
  showerror(s.error, placed);
  if (s.status === 'unloaded') {
    clear();
  } else {
    showstack(s);
    showprocs(s);
    showglobals(s);
  }
  marklisting(true);
  markeditor(w, failed && { span: failed, text: [s.error, ...placed.map((p) => p.text)].join('\n') });
  showtimeline(s);
  buttons();
  // For the benchmark: the worker's own time for a run, and the page's from the click (on
  // Run, or on Stop) to the end drawn.
  if (s.timing) p.dataset.runMs = s.timing.ms.toFixed(1);
  if (s.timing) p.dataset.shownMs = (performance.now() - pane.asked).toFixed(1);
  if (s.memhash !== undefined) p.dataset.memhash = String(s.memhash);
  // For the benchmark and the tests: the snapshots the timeline rests on, their bytes and
  // how often they were thinned.
  if (s.timeline) [p.dataset.snaps, p.dataset.snapBytes, p.dataset.snapThinned] = [s.timeline.snaps, s.timeline.snapbytes, s.timeline.thinned];
  document.body.dataset.machine = String(++pane.shown);
  // The link follows the step, a little later (the browser limits how often it may change).
  clearTimeout(pane.urltimer);
  pane.urltimer = setTimeout(() => machinestate.changed(), 300);
  if (pane.gostep && s.reason === 'loaded' && !s.back) {
    const k = pane.gostep;
    pane.gostep = 0;
    go('to', k);
  } else jump();
}

// showtimeline: the run so far, its end when it ended there, and the step shown.
function showtimeline(s) {
  const t = $('timeline');
  const tl = s.status === 'unloaded' ? null : s.timeline;
  t.max = String(tl ? tl.furthest : 0);
  t.value = String(tl ? s.steps : 0);
  $('timeline-at').textContent = tl ? `step ${s.steps} of ${tl.furthest}${tl.ended ? ', the end' : ''}` : '';
}

// markeditor: the span of the word that runs next, and of a run-time error with its text.
function markeditor(next, error) {
  const view = machinestate.view;
  if (!view) return;
  putmarks(view, { pc: next, error: error || null, ...breakmarks() });
  if (next) reveal(view, next);
  else if (error) reveal(view, error.span);
}

function clear() {
  for (const id of ['stack', 'procs', 'globals', 'frame']) $(id).replaceChildren();
  $('stack-of').textContent = '';
}

function buttons() {
  const paused = !!pane.program && !pane.run.pending;
  for (const id of ['run', 'step', 'over', 'out', 'instr']) $(id).disabled = !paused;
  const s = pane.run.state;
  const back = paused && canback() && (s.steps > 0 || s.status !== 'paused');
  for (const id of ['back', 'backinstr', 'backrun']) $(id).disabled = !back;
  // The timeline stays enabled (and focused) while a jump goes on: a move meanwhile is
  // gone to once it is done.
  $('timeline').disabled = !pane.program || !canback();
  $('reset').disabled = !pane.program;
  $('stop').disabled = !pane.run.pending;
}

// A word of a frame: its name, its value, its frame offset and address (smaller); its value
// tells on hover what it is the address of.
function wordrow(w, cls = '') {
  const kind = w.name ? '' : ' work';
  return html`<tr class="word${kind}${cls && ' ' + cls}"><td class="name">${w.name}</td><td class="value" data-value="${w.value}">${w.value}</td><td class="where">${w.offset}</td><td class="where">${w.addr}</td></tr>`;
}

// The stack: each frame, innermost first, as its function at its line, its locals by name
// and the words it works with; then what no frame holds.
function showstack(s) {
  const st = s.stack;
  const n = pane.named;
  $('stack-of').textContent = `process ${s.number}: ${plural(st.depth, 'word')}, sp ${st.sp}, fp ${st.fp}`;
  const rows = [];
  if (n.entering) {
    rows.push(html`<tr class="frame entering"><th colspan="4">calling ${n.entering.name}<small>, called at ${n.entering.call}${n.entering.line && ` (${n.entering.line})`}</small></th></tr>`);
    for (const a of n.entering.args) rows.push(wordrow(a, 'cur'));
  }
  n.frames.forEach((f, j) => {
    const head = f.shared ? `${f.name}, shared frame` : f.name;
    const at = f.first ? '' : `called at ${f.call}, `;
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
  sethtml($('stack'), html`${rows}`);
  $('frame').replaceChildren();
}

function showprocs(s) {
  const rows = s.procs.map((p) => html`<tr${p.current && html` class="cur"`}>${[[p.current && '\u25b6 ', p.number], p.state, p.pc ?? '', p.depth ?? '', p.calls ?? '']
    .map((v) => html`<td>${v}</td>`)}<td class="fline">${p.pc ? lineof(pane.prog?.map, p.pc) : ''}</td></tr>`);
  sethtml($('procs'), html`<tr><th title="process">proc</th><th>state</th><th>pc</th><th>depth</th><th>calls</th><th>at</th></tr>${rows}`);
}

// The globals by name: a scalar's value; an array's elements in a row, each its index on
// hover.
function showglobals(s) {
  const rows = s.globals.map((g) => {
    if (g.size === undefined) return html`<tr><td class="name">${g.name}</td><td class="value" data-value="${g.value}">${g.value}</td><td class="where">${g.addr}</td></tr>`;
    const more = g.size > g.words.length && html`<span class="more">\u2026 ${g.size - g.words.length} more</span>`;
    const cells = g.words.map((v, i) => html`<span class="el value" data-value="${v}" title="${g.name}[${i}] at ${g.at + i}">${v}</span>`);
    return html`<tr class="array"><td class="name">${g.name}[${g.size}]</td><td class="els">${cells}${more}</td><td class="where">${g.at}</td></tr>`;
  });
  sethtml($('globals'), rows.length ? html`<tr><th>name</th><th>value</th><th>addr</th></tr>${rows}`
    : html`<tr><td>no globals</td></tr>`);
}

// The listing's marks: the pc of the running process, the other processes' pcs, the pc
// of the machine's error and the breakpoints; scroll: bring the pc or the error into sight.
function marklisting(scroll = false) {
  const lines = document.querySelectorAll('#listing .line');
  const s = pane.run.state?.procs ? pane.run.state : null;
  const others = new Set(s ? s.procs.filter((p) => !p.current && p.state !== 'ended' && p.pc).map((p) => String(p.pc)) : []);
  const pc = s && s.status === 'paused' ? String(s.pc) : '';
  const errpc = s && s.status === 'failed' ? String(s.errpc) : '';
  const bywords = new Set([...pane.words].map(String));
  const bylines = new Set(breakaddrs().map(String));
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
  showbreaks();
}

// The breakpoints, each with a button that clears it.
function showbreaks() {
  const items = [
    ...[...pane.lines].sort((a, b) => a - b).map((n) => html`<button type="button" class="bpitem" data-line="${n}" title="clear the breakpoint on line ${n}">line ${n} \u00d7</button>`),
    ...[...pane.words].sort((a, b) => a - b).map((a) => html`<button type="button" class="bpitem" data-word="${a}" title="clear the breakpoint at ${a}">${a} \u00d7</button>`),
  ];
  sethtml($('breakpoint'), items.length ? html`breakpoints: ${items}` : html``);
}

// breakmarks: the editor's marks of the breakpoints: the lines', and the lines of the words
// that have one of their own.
function breakmarks() {
  const wordbreaks = new Set();
  for (const a of pane.words) {
    const w = wordat(pane.prog?.map, a);
    if (w) wordbreaks.add(w.line);
  }
  return { breaks: new Set(pane.lines), wordbreaks };
}

function changed() {
  marklisting();
  const view = machinestate.view;
  if (view) view.dispatch({ effects: setmarks.of(breakmarks()) });
  machinestate.changed();
}

// toggleline: a breakpoint on source line n set or cleared; a line without a statement
// takes none.
function toggleline(n) {
  if (pane.lines.has(n)) pane.lines.delete(n);
  else if (breakwords(pane.prog?.map, pane.jumps, n).length) pane.lines.add(n);
  else {
    status(`line ${n} has no statement to stop at`, 'failed');
    return;
  }
  changed();
}

function toggleword(a) {
  if (pane.words.has(a)) pane.words.delete(a);
  else pane.words.add(a);
  changed();
}

// loadprogram: the compiled object file (or null after a failed compile), loaded into a
// fresh machine; run: and run at once. prog: the compile's map and code words (main.js).
export function loadprogram(object, run = false, prog = null) {
  pane.program = object;
  pane.prog = prog;
  pane.run = newrun();
  pane.want = null;
  pane.jumps = [];
  const jmp = opcode('jmp');
  const code = prog?.code?.code ?? [];
  code.forEach((word, a) => {
    if ((word & 255) === jmp) pane.jumps[a] = a + (word >> 8);
  });
  clearTimeout(pane.stoptimer);
  if (!pane.program) {
    pane.gostep = 0;
    pane.loadid++;
    showerror('');
    clear();
    cleario();
    status('no program: the compile failed', 'failed');
    $('machine-pane').dataset.status = 'none';
    buttons();
    marklisting();
    return;
  }
  // Breakpoints on words outside the new code (the listing's, from address 3), or on lines
  // without a statement, go.
  for (const a of [...pane.words]) if (a < 3 || a > (prog?.code?.n ?? 0)) pane.words.delete(a);
  for (const n of [...pane.lines]) if (!breakwords(prog?.map, pane.jumps, n).length) pane.lines.delete(n);
  machinestate.view?.dispatch({ effects: setmarks.of(breakmarks()) });
  if (load() && run) go('run');
  buttons();
}

// The keys of the buttons, listed on the page: F-keys anywhere, letters where the focus is
// not in a text (the editor, the input, a field).
const KEYS = {
  run: ['F8', 'r'], step: ['F11', 's'], over: ['F10', 'n'], out: ['Shift+F11', 'o'], instr: ['F7', 'i'],
  back: ['Shift+F9', 'b'], backinstr: ['Shift+F7', 'u'], backrun: ['Shift+F8', 'B'],
};

function keyof(e) {
  return (e.shiftKey && e.key.length > 1 ? 'Shift+' : '') + e.key;
}

startworker();
for (const how of Object.keys(KEYS)) $(how).addEventListener('click', () => go(how));
$('stop').addEventListener('click', stop);
// The timeline: dragged or moved with the keys, the machine follows it, one jump at a time.
$('timeline').addEventListener('input', (e) => {
  pane.want = Number(e.target.value);
  $('timeline-at').textContent = `step ${pane.want} of ${e.target.max}`;
  jump();
});
$('timeline').addEventListener('keydown', (e) => {
  const t = e.target;
  const tenth = Math.max(1, Math.round(Number(t.max) / 10));
  const move = { PageUp: tenth, PageDown: -tenth }[e.key];
  if (move === undefined) return;
  e.preventDefault();
  t.value = String(Math.max(0, Math.min(Number(t.max), Number(t.value) + move)));
  t.dispatchEvent(new Event('input'));
});
$('reset').addEventListener('click', () => {
  if (pane.program) load();
});
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const k = keyof(e);
  const intext = e.target.closest?.('input, textarea, select, .cm-editor');
  for (const [how, keys] of Object.entries(KEYS)) {
    if (keys[0] === k || (!intext && keys[1] === k)) {
      e.preventDefault();
      go(how);
      return;
    }
  }
  if (k === 'Escape' && pane.run.pending) stop(e);
});
$('listing').addEventListener('click', (e) => {
  const line = e.target.closest('.line');
  if (!line || !line.dataset.addr) return;
  toggleword(Number(line.dataset.addr));
});
// The keyboard in the listing: the arrows move a cursor line (focused, so that the
// highlight follows it), Enter or Space sets or clears its breakpoint.
$('listing').addEventListener('keydown', (e) => {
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
$('breakpoint').addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b) return;
  if (b.dataset.line) pane.lines.delete(Number(b.dataset.line));
  else pane.words.delete(Number(b.dataset.word));
  changed();
});
$('machine-error').addEventListener('click', (e) => {
  const a = e.target.closest('a[data-line]');
  if (!a) return;
  e.preventDefault();
  const view = machinestate.view;
  const n = Math.min(Number(a.dataset.line), view.state.doc.lines);
  view.dispatch({ selection: { anchor: view.state.doc.line(n).from } });
  reveal(view, { line: n });
  view.focus();
});
// A value's hover: what it is the address of, when it is one.
for (const id of ['stack', 'globals']) {
  $(id).addEventListener('mouseover', (e) => {
    const v = e.target.closest('.value');
    const s = pane.run.state;
    if (!v || !s || !pane.named) return;
    const what = whatis(Number(v.dataset.value), s, pane.named.frames);
    if (what) showtip(v, html`${v.dataset.value} is <b>${what}</b>`);
    else hidetip();
  });
  $(id).addEventListener('mouseleave', hidetip);
}
$('input').addEventListener('change', () => machinestate.changed());
$('slice').addEventListener('change', () => machinestate.changed());
buttons();
