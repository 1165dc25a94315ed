// The machine pane: the program run in the machine's Web Worker through the client
// (machineclient.js), and what the worker reports drawn in the learner's terms: the line of
// the word that runs next, marked in the editor and the listing; the frames of the running
// process, the processes and the globals (machineview.js); the output and the trace
// (outputbox.js); a run-time error at its place with its chain of calls; the timeline. The
// controls are machinecontrols.js's, the breakpoints breakpoints.js's.
import { $, html, sethtml } from './html.js';
import * as msg from './messages.js';
import { statusline } from './panestate.js';
import { wordat, spancols } from './sourcemap.js';
import { named, whatis, errorplace } from './frames.js';
import { setmarks, putmarks, reveal } from './editmarks.js';
import { showtip, hidetip } from './tip.js';
import { client, setupclient, loadprogram, load, ask, shownstep, busy } from './machineclient.js';
import { options, buttons, setupcontrols } from './machinecontrols.js';
import { stackof, stackhtml, procshtml, globalshtml, timelineof } from './machineview.js';
import { showtext, showheld, cleario, placetrace, setupoutput } from './outputbox.js';
import { breaks, setprogram, restore as restorebreaks, breakaddrs, breakmarks, showbreaks, toggleword, setupbreakpoints } from './breakpoints.js';
import { marklisting, setuplisting } from './listingpane.js';

// nothingtodo: no report waits to be drawn (null: unchanged).
function nothingtodo() {
  return { output: null, outputnote: null, trace: null, tracenote: null, progress: null, procs: null, state: false };
}

// What the worker reported and the screen does not show yet: it is drawn once a frame,
// whatever the number of reports, so a flood of output cannot hold the page up.
const drawing = { todo: nothingtodo(), frame: 0, shown: 0, urltimer: 0, named: null, told: null };

// The page's side (setupmachine): the editor, changed(), told when what the link holds of
// the pane changes, and shown, told what the pane has drawn: shown.output(text) the output,
// shown.state(s, line, errline) a snapshot, with the line of the word that runs next and
// of a run-time error (0 for none).
let page = { view: null, changed: () => {}, shown: null };

// report: a report of the worker (machineclient.js), drawn at the next frame; a pause or an
// end at once.
function report(m, shown) {
  const todo = drawing.todo;
  for (const k of ['output', 'outputnote', 'trace', 'tracenote']) if (shown[k] !== undefined) todo[k] = shown[k];
  if (m.type === msg.PROGRESS) [todo.progress, todo.procs] = [m.steps, m.procs];
  if (m.type === msg.STATE) {
    if (m.defaults) $('slice').placeholder = String(m.defaults.slice); // the command line's turn
    todo.progress = todo.procs = null;
    todo.state = true;
    cancelAnimationFrame(drawing.frame);
    draw();
  } else if (!drawing.frame) drawing.frame = requestAnimationFrame(draw);
}

// draw: what the reports since the last frame changed.
function draw() {
  drawing.frame = 0;
  const todo = drawing.todo;
  const running = !todo.state;
  if (todo.output !== null) {
    showtext($('output'), todo.output, running);
    page.shown?.output(todo.output);
  }
  if (todo.outputnote !== null) $('output-count').textContent = todo.outputnote;
  if (todo.trace !== null) showtext($('trace-lines'), placetrace(todo.trace, client.prog?.map), running);
  if (todo.tracenote !== null) $('trace-count').textContent = todo.tracenote;
  if (todo.progress !== null) {
    status(`running \u00b7 ${todo.progress} steps`, 'running');
    // The timeline grows with the run.
    const t = $('timeline');
    if (todo.progress > Number(t.max)) [t.max, t.value] = [String(todo.progress), String(todo.progress)];
    $('timeline-at').textContent = `step ${todo.progress}`;
    buttons();
  }
  // The processes as the run goes, the rest of the pane at its pause.
  if (todo.procs) sethtml($('procs'), procshtml({ procs: todo.procs }, client.prog?.map));
  if (todo.state) {
    showheld();
    show();
  }
  drawing.todo = nothingtodo();
}

function status(text, cls, title = '') {
  const s = $('machine-status');
  s.textContent = text;
  s.className = cls;
  s.title = title;
}

const CHAIN_OPEN = 6; // lines of a long chain shown before the rest is folded away

// showerror: the machine's error line, and after it what stackvm prints with the map
// (placed: frames.js, errorplace), each place a link to its line; a long chain of calls
// folds after its first few, its text the same (the fold's words are the style's).
function showerror(text, placed = []) {
  const box = $('machine-error');
  box.hidden = text === '';
  if (!placed.length) {
    box.textContent = text;
    return;
  }
  const line = (p) => (p.line ? html`<a href="#" data-line="${p.line}" class="chain">${p.text}</a>` : html`${p.text}`);
  const open = placed.slice(0, CHAIN_OPEN).map((p) => html`\n${line(p)}`);
  const rest = placed.slice(CHAIN_OPEN);
  const fold = rest.length > 0 && html`\n<details><summary data-more="${rest.length} more lines of the chain"></summary>${rest.map((p, i) => html`${i ? '\n' : ''}${line(p)}`)}</details>`;
  sethtml(box, html`${text}${open}${fold}`);
}

// show: the latest snapshot in every part of the pane.
function show() {
  const s = client.run.state;
  const p = $('machine-pane');
  p.dataset.status = s.status;
  // For the tests: whether the runs take the fast path.
  if (s.status !== 'unloaded') p.dataset.path = s.fast ? 'fast' : 'checked';
  const map = client.prog?.map;
  drawing.named = s.status === 'unloaded' ? null : named(s, map);
  const w = s.status === 'paused' ? wordat(map, s.pc) : null;
  const line = statusline(s, client.run.pending + client.waiting, w ? `line ${w.line}` : '');
  status(line.text, line.cls, w ? `the word at pc ${s.pc} comes from ${spancols(w)}` : '');
  // The check is on unless its box is cleared: a run without it says so beside the status.
  $('machine-check').textContent = s.status !== 'unloaded' && s.checked === false ? '\u00b7 addresses not checked' : '';
  const failed = s.status === 'failed' ? wordat(map, s.errpc) : null;
  const placed = failed ? errorplace(map, s.errpc, s.sites) : [];
  showerror(s.error, placed);
  if (s !== drawing.told) page.shown?.state(s, w?.line ?? 0, failed?.line ?? 0);
  drawing.told = s;
  if (s.status === 'unloaded') {
    clear();
  } else {
    $('stack-of').textContent = stackof(s);
    sethtml($('stack'), stackhtml(s, drawing.named, map));
    $('frame').replaceChildren();
    sethtml($('procs'), procshtml(s, map));
    sethtml($('globals'), globalshtml(s));
  }
  marks(true);
  markeditor(w, failed && { span: failed, text: [s.error, ...placed.map((x) => x.text)].join('\n') });
  const tl = timelineof(s);
  const t = $('timeline');
  [t.max, t.value] = [String(tl.max), String(tl.value)];
  $('timeline-at').textContent = tl.text;
  buttons();
  // For the benchmark: the worker's own time for a run, and the page's from the click (on
  // Run, or on Stop) to the end drawn.
  if (s.timing) p.dataset.runMs = s.timing.ms.toFixed(1);
  if (s.timing) p.dataset.shownMs = (performance.now() - client.asked).toFixed(1);
  if (s.memhash !== undefined) p.dataset.memhash = String(s.memhash);
  // For the benchmark and the tests: the snapshots the timeline rests on, their bytes and
  // how often they were thinned.
  if (s.timeline) [p.dataset.snaps, p.dataset.snapBytes, p.dataset.snapThinned] = [s.timeline.snaps, s.timeline.snapbytes, s.timeline.thinned];
  document.body.dataset.machine = String(++drawing.shown);
  // The link follows the step, a little later (the browser limits how often it may change).
  clearTimeout(drawing.urltimer);
  drawing.urltimer = setTimeout(() => page.changed(), 300);
}

// markeditor: the span of the word that runs next, and of a run-time error with its text.
function markeditor(next, error) {
  const view = page.view;
  putmarks(view, { pc: next, error: error || null, ...breakmarks() });
  if (next) reveal(view, next);
  else if (error) reveal(view, error.span);
}

// marks: the listing's marks and the list of breakpoints; scroll: the pc brought into sight.
function marks(scroll = false) {
  marklisting(client.run.state, breaks.words, breakaddrs(), scroll);
  showbreaks();
}

function clear() {
  for (const id of ['stack', 'procs', 'globals', 'frame']) $(id).replaceChildren();
  $('stack-of').textContent = '';
}

// A breakpoint set or cleared: its marks, and the link.
function breakschanged() {
  marks();
  page.view.dispatch({ effects: setmarks.of(breakmarks()) });
  page.changed();
}

// loadmachine: the compiled object file (or null after a failed compile, why: the compiler's
// error) loaded into a fresh machine; run: and run at once. prog: the compile's map, colours
// and code words (main.js). same: the machine goes on where it stands when it runs this very
// object file, shown with the new map. step: the machine goes on to that step once loaded,
// as a link's step.
export function loadmachine(object, { run = false, same = false, step = 0, prog = null, why = '' } = {}) {
  if (same && object && sameobject(client.program, object) && client.run.state) {
    client.prog = prog;
    setprogram(prog?.map, client.jumps, prog?.code?.n ?? 0);
    page.view.dispatch({ effects: setmarks.of(breakmarks()) });
    // A run on its way draws with the new map at its next report.
    if (!client.run.pending && client.run.state.status !== 'loading') show();
    return;
  }
  loadprogram(object, prog);
  setprogram(prog?.map, client.jumps, object ? (prog?.code?.n ?? 0) : null);
  if (!object) {
    showerror('');
    clear();
    cleario();
    drawing.todo = nothingtodo();
    status(`no program: the compile failed${why && ': ' + why}`, 'failed');
    $('machine-pane').dataset.status = 'none';
    buttons();
    marks();
    return;
  }
  page.view.dispatch({ effects: setmarks.of(breakmarks()) });
  if (step > 0) client.gostep = step;
  if (load() && run) ask('run');
  buttons();
}

const sameobject = (a, b) => !!a && a.length === b.length && a.every((x, i) => x === b[i]);

// shared: what the link holds of the pane; sameshared(f): whether a link's f holds the same;
// restore(f): the pane as a link's f holds it, the step gone to once the program has loaded.
export const shared = () => ({ input: $('input').value, lines: [...breaks.lines], words: [...breaks.words], turn: $('slice').value, step: shownstep() });

export function sameshared(f) {
  const s = shared();
  const same = (a, b) => String([...a].sort()) === String([...b].sort());
  return s.input === f.input && s.turn === f.turn && same(s.lines, f.lines) && same(s.words, f.words) && s.step === f.step;
}

export function restore(f) {
  $('input').value = f.input;
  $('slice').value = f.turn;
  restorebreaks(f.lines, f.words);
  client.gostep = f.step;
}

// outofdate: the pane marked as showing an older program than the editor's, until the next
// compile loads the machine again.
export function outofdate() {
  status('out of date: the source has changed; it is compiled again before it runs', 'failed');
}

// setupmachine: the pane, its client, controls, breakpoints, listing and output set up; view:
// the editor, changed(): told when what the link holds of the pane changes; fresh(): the
// compile a move waits for (machinecontrols.js); shown: told what the pane draws (above).
export function setupmachine({ view, changed, fresh, shown = null }) {
  page = { view, changed, shown };
  setupclient({
    options,
    breaks: breakaddrs,
    refused(text) {
      // The fields ask for what the machine cannot take: nothing ran, and the status says so
      // rather than keep the last run's figures.
      showerror(text);
      status(`not run: ${text}`, 'failed');
      buttons();
    },
    loading(o) {
      $('trace-head').hidden = $('trace-box').hidden = !o.trace;
      cleario();
      drawing.todo = nothingtodo();
      showerror('');
      $('machine-pane').dataset.status = 'loading';
    },
    asked(how) {
      buttons();
      if (how === 'run') status(`running \u00b7 ${client.run.state?.steps ?? 0} steps`, 'running');
    },
    report,
    restarted() {
      status('stopped: the machine did not answer and was started again', 'failed');
      buttons();
    },
    // For the tests: the moves on their way or queued.
    busy: (n) => {
      $('machine-pane').dataset.busy = String(n);
    },
  });
  setupcontrols({ changed, fresh });
  setupbreakpoints({ changed: breakschanged, refused: (text) => status(text, 'failed') });
  setuplisting({ toggleword });
  setupoutput();
  $('machine-error').addEventListener('click', (e) => {
    const a = e.target.closest('a[data-line]');
    if (!a) return;
    e.preventDefault();
    const n = Math.min(Number(a.dataset.line), view.state.doc.lines);
    view.dispatch({ selection: { anchor: view.state.doc.line(n).from } });
    reveal(view, { line: n });
    view.focus();
  });
  // A value's hover: what it is the address of, when it is one.
  for (const id of ['stack', 'globals']) {
    $(id).addEventListener('mouseover', (e) => {
      const v = e.target.closest('.value');
      const s = client.run.state;
      if (!v || !s || !drawing.named) return;
      const what = whatis(Number(v.dataset.value), s, drawing.named.frames);
      if (what) showtip(v, html`${v.dataset.value} is <b>${what}</b>`);
      else hidetip();
    });
    $(id).addEventListener('mouseleave', hidetip);
  }
  $('machine-pane').dataset.busy = String(busy());
}
