// The machine pane: runs the compiled object file in the machine's Web Worker (worker.js)
// and shows what the worker reports: the pc in the listing, the running process's stack
// with its frames, the processes, the globals, the output, the trace and the machine's error.
import { $, html, plural, sethtml } from './html.js';
import * as msg from './messages.js';
import { readoptions, newrun, mustreload, takeio, statusline } from './panestate.js';
import { blocks, rows } from './tail.js';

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
  loadid: 0, // the latest load: reports of older ones are dropped
  breakpc: 0, // the breakpoint's address, 0 for none
  stoptimer: 0,
  shown: 0, // states shown, for the tests: body[data-machine]
  run: newrun(),
  // What the worker reported and the screen does not show yet: it is drawn once a frame,
  // whatever the number of reports, so a flood of output cannot hold the page up.
  todo: nothingtodo(),
  frame: 0,
};

function startworker() {
  pane.worker = new Worker('worker.js', { type: 'module' });
  pane.worker.onmessage = (e) => report(e.data);
}

// options: what the fields ask for, as the command line's options, or { error }.
function options() {
  return readoptions({ limit: $('limit').value, slice: $('slice').value, trace: $('trace').checked, input: $('input').value });
}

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
  pane.worker.postMessage(msg.load(pane.loadid, pane.program, new TextEncoder().encode(o.input), o));
  return true;
}

// go: a run, step or step over; a program that has ended or failed, or has not begun and
// whose options changed, starts again from the beginning first.
function go(how) {
  if (!pane.program) return;
  if (mustreload(pane.run, options()) && !load()) return;
  pane.run.pending++;
  pane.worker.postMessage(msg.go(pane.loadid, how, pane.breakpc));
  buttons();
  if (how === 'run') status(`running \u00b7 ${pane.run.state?.steps ?? 0} steps`, 'running');
}

function stop() {
  if (!pane.run.pending) return;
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
      if (m.reason && m.reason !== 'loaded') run.pending = Math.max(0, run.pending - 1);
      clearTimeout(pane.stoptimer);
      run.state = m;
      todo.progress = null;
      todo.state = true;
      break;
  }
  if (!pane.frame) pane.frame = requestAnimationFrame(draw);
}

// draw: what the reports since the last frame changed.
function draw() {
  pane.frame = 0;
  const todo = pane.todo;
  if (todo.output !== null) showtext($('output'), todo.output);
  if (todo.outputnote !== null) $('output-count').textContent = todo.outputnote;
  if (todo.trace !== null) showtext($('trace-lines'), todo.trace);
  if (todo.tracenote !== null) $('trace-count').textContent = todo.tracenote;
  if (todo.progress !== null) status(`running \u00b7 ${todo.progress} steps`, 'running');
  if (todo.state) show();
  pane.todo = nothingtodo();
}

// showtext: a long text in blocks, laid out only where in sight; the box stays at its end
// when it was there (asked before the change, and set after it by a scroll that reads no
// layout, so that the blocks out of sight are never laid out).
function showtext(pre, text) {
  const box = pre.parentElement;
  const atend = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  pre.replaceChildren(...blocks(text).map((b) => {
    const d = document.createElement('div');
    d.textContent = b;
    d.style.containIntrinsicBlockSize = `auto ${rows(b)}lh`; // its height, about, until laid out
    return d;
  }));
  if (atend) box.scrollTop = 1e9;
}

function cleario() {
  for (const id of ['output', 'trace-lines']) $(id).replaceChildren();
  $('output-count').textContent = $('trace-count').textContent = '';
  pane.todo = nothingtodo();
}

function status(text, cls) {
  const s = $('machine-status');
  s.textContent = text;
  s.className = cls;
}

function showerror(text) {
  const box = $('machine-error');
  box.hidden = text === '';
  box.textContent = text;
}

function show() {
  const s = pane.run.state;
  const p = $('machine-pane');
  p.dataset.status = s.status;
  const line = statusline(s, pane.run.pending);
  status(line.text, line.cls);
  showerror(s.error);
  if (s.status === 'unloaded') {
    clear();
  } else {
    showstack(s);
    showprocs(s);
    showglobals(s);
  }
  marklisting(true);
  buttons();
  if (s.timing) p.dataset.runMs = s.timing.ms.toFixed(1);
  document.body.dataset.machine = String(++pane.shown);
}

function clear() {
  for (const id of ['stack', 'procs', 'globals', 'frame']) $(id).replaceChildren();
  $('stack-of').textContent = '';
}

function buttons() {
  const paused = !!pane.program && !pane.run.pending;
  for (const id of ['run', 'step', 'over']) $(id).disabled = !paused;
  $('reset').disabled = !pane.program;
  $('stop').disabled = !pane.run.pending;
}

const cells = (...values) => values.map((v) => html`<td>${v}</td>`);
const wordhead = html`<tr><th>addr</th><th>value</th><th>offset</th><th>local</th></tr>`;

// The stack, highest word first, a heading above each frame's words.
function showstack(s) {
  const st = s.stack;
  $('stack-of').textContent = `process ${s.number}: ${plural(st.depth, 'word')}, sp ${st.sp}, fp ${st.fp}`;
  const rows = [wordhead];
  let frame = -2;
  for (const r of st.rows) {
    if (r.frame !== frame && r.frame !== null) {
      frame = r.frame;
      rows.push(html`<tr class="frame"><th colspan="4">${framehead(s, frame)}</th></tr>`);
    }
    const cls = [r.frame === 0 ? 'cur' : '', r.fp ? 'fp' : ''].join(' ').trim();
    rows.push(html`<tr${cls && html` class="${cls}"`}>${cells(r.addr, r.value, [r.fp && '\u25b6 ', r.offset], r.local)}</tr>`);
  }
  if (st.below > 0) rows.push(html`<tr class="more"><td colspan="4">\u2026 ${plural(st.below, 'deeper word')}</td></tr>`);
  if (st.rows.length === 0) rows.push(html`<tr class="more"><td colspan="4">empty</td></tr>`);
  sethtml($('stack'), html`${rows}`);
  // The current frame's locals, when they are not on this process's own stack.
  const f = s.frame;
  if (!f.outside) {
    $('frame').replaceChildren();
    return;
  }
  const locals = f.locals.map((l) => html`<tr class="cur">${cells(l.addr, l.value, l.offset, l.local)}</tr>`);
  const intro = html`<p>The frame of ${f.name} (fp ${f.fp}), which this process shares, lies on the stack of the process that started it:</p>`;
  sethtml($('frame'), html`${intro}<table>${wordhead}${locals}</table>`);
}

function framehead(s, j) {
  const f = s.frames[j];
  if (!f) return '';
  let head = f.first ? (s.number === 0 ? 'start frame' : `${f.name}, shared frame`) : `${f.name}, called at ${f.call}`;
  head += `, fp ${f.fp}`;
  if (j === 0 && s.entering) head += `; calling ${s.entering.name} at ${s.entering.call}`;
  return head;
}

function showprocs(s) {
  const rows = s.procs.map((p) => html`<tr${p.current && html` class="cur"`}>${cells([p.current && '\u25b6 ', p.number], p.state, p.pc, p.depth, p.calls)}</tr>`);
  sethtml($('procs'), html`<tr><th>process</th><th>state</th><th>pc</th><th>depth</th><th>calls</th></tr>${rows}`);
}

function showglobals(s) {
  const rows = s.globals.map((g) => {
    if (g.size === undefined) return html`<tr>${cells(g.name, g.addr, g.value)}</tr>`;
    const more = g.size > g.words.length && ` \u2026 (${g.size} words)`;
    return html`<tr class="array">${cells(`${g.name}[${g.size}]`, g.at, [g.words.join(' '), more])}</tr>`;
  });
  sethtml($('globals'), rows.length ? html`<tr><th>name</th><th>addr</th><th>value</th></tr>${rows}`
    : html`<tr><td>no globals</td></tr>`);
}

// The listing's marks: the pc of the running process, the other processes' pcs, the pc
// of the machine's error and the breakpoint; scroll: bring the pc or the error into sight.
function marklisting(scroll = false) {
  const lines = document.querySelectorAll('#listing .line');
  const s = pane.run.state?.procs ? pane.run.state : null;
  const others = new Set(s ? s.procs.filter((p) => !p.current && p.state !== 'ended').map((p) => String(p.pc)) : []);
  const pc = s && s.status === 'paused' ? String(s.pc) : '';
  const errpc = s && s.status === 'failed' ? String(s.errpc) : '';
  let first = null;
  for (const l of lines) {
    const a = l.dataset.addr;
    l.classList.toggle('pc', a === pc);
    l.classList.toggle('pcother', others.has(a));
    l.classList.toggle('errpc', a === errpc);
    l.classList.toggle('bp', a === String(pane.breakpc));
    if (!first && (a === pc || a === errpc)) first = l;
  }
  if (scroll && first) first.scrollIntoView({ block: 'nearest' });
  $('breakpoint').textContent = pane.breakpc ? `breakpoint at ${pane.breakpc} \u00d7` : '';
}

// loadprogram: the compiled object file (or null after a failed compile), loaded into a
// fresh machine; run: and run at once.
export function loadprogram(object, run = false) {
  pane.program = object;
  pane.run = newrun();
  clearTimeout(pane.stoptimer);
  if (!pane.program) {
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
  // A breakpoint outside the new listing goes.
  if (!document.querySelector(`#listing .line[data-addr="${pane.breakpc}"]`)) pane.breakpc = 0;
  if (load() && run) go('run');
  buttons();
}

startworker();
$('run').addEventListener('click', () => go('run'));
$('step').addEventListener('click', () => go('step'));
$('over').addEventListener('click', () => go('over'));
$('stop').addEventListener('click', stop);
$('reset').addEventListener('click', () => {
  if (pane.program) load();
});
$('listing').addEventListener('click', (e) => {
  const line = e.target.closest('.line');
  if (!line || !line.dataset.addr) return;
  const a = Number(line.dataset.addr);
  pane.breakpc = pane.breakpc === a ? 0 : a;
  marklisting();
});
$('breakpoint').addEventListener('click', () => {
  pane.breakpc = 0;
  marklisting();
});
buttons();
