// The machine pane: runs the compiled object file in the machine's Web Worker (worker.js)
// and shows what the worker reports: the pc in the listing, the running process's stack
// with its frames, the processes, the globals, the output, the trace and the machine's error.
import { escape } from './tree.js';

const $ = (id) => document.getElementById(id);
const OUTPUT_KEEP = 1000000; // characters of output shown; earlier ones are dropped
const TRACE_KEEP = 20000; // trace lines shown, the latest
const STOP_WAIT_MS = 2000; // a worker that does not answer Stop by then is restarted

let worker = null;
let program = null; // the object file's bytes, null when the compile failed
let loadid = 0; // the latest load: reports of older ones are dropped
let loaded = ''; // the options of the latest load, to tell when they changed
let state = null; // the latest snapshot
let pending = 0; // runs and steps asked for and not yet reported
let breakpc = 0;
let stoptimer = 0;
let decoder;
let output = '';
let outputcut = false;
let trace = [];
let tracelines = 0;
let shown = 0; // states shown, for the tests: body[data-machine]

function startworker() {
  worker = new Worker('worker.js', { type: 'module' });
  worker.onmessage = (e) => report(e.data);
}

// options: what the fields ask for, as the command line's options; error names a bad field
// with the command line's own words.
function options() {
  const limit = $('limit').value.trim();
  const slice = $('slice').value.trim();
  if (limit !== '' && !/^\d{1,15}$/.test(limit)) return { error: `--max-steps needs a number, not ${limit}` };
  if (slice !== '' && (!/^\d{1,10}$/.test(slice) || Number(slice) < 1 || Number(slice) > 2147483647))
    return { error: `--slice needs a number of instructions from 1 to 2147483647, not ${slice}` };
  return {
    limit: limit === '' ? null : Number(limit),
    slice: slice === '' ? null : Number(slice),
    trace: $('trace').checked,
    input: $('input').value,
  };
}

// load: a fresh instance of the machine with the program, the input and the options.
function load() {
  const o = options();
  if (o.error) {
    showerror(o.error);
    return false;
  }
  loadid++;
  pending = 0;
  loaded = JSON.stringify(o);
  decoder = new TextDecoder();
  output = '';
  outputcut = false;
  trace = [];
  tracelines = 0;
  $('trace-head').hidden = $('trace-box').hidden = !o.trace;
  $('output').textContent = $('trace-lines').textContent = $('trace-count').textContent = '';
  showerror('');
  state = { status: 'loading', steps: 0 };
  $('machine-pane').dataset.status = 'loading';
  worker.postMessage({ ...o, op: 'load', id: loadid, object: program, input: new TextEncoder().encode(o.input) });
  return true;
}

// go: a run, step or step over; a program that has ended or failed, or has not begun and
// whose options changed, starts again from the beginning first.
function go(how) {
  if (!program) return;
  const o = options();
  const over = !state || !['paused', 'loading'].includes(state.status);
  if (over || (state.steps === 0 && !o.error && JSON.stringify(o) !== loaded))
    if (!load()) return;
  pending++;
  worker.postMessage({ op: 'go', id: loadid, how, breakpc });
  buttons();
  if (how === 'run') status(`running \u00b7 ${state?.steps ?? 0} steps`, 'running');
}

function stop() {
  if (!pending) return;
  worker.postMessage({ op: 'stop' });
  clearTimeout(stoptimer);
  // A chunk lasts some milliseconds, so the worker answers at once; if it does not, it is
  // ended and a new one loads the program again.
  stoptimer = setTimeout(() => {
    worker.terminate();
    startworker();
    state = null;
    load();
    status('stopped: the machine did not answer and was started again', 'failed');
  }, STOP_WAIT_MS);
}

// report: a message from the worker.
function report(m) {
  if (m.id !== loadid) return;
  if (m.output?.length) {
    output += decoder.decode(m.output, { stream: true });
    if (output.length > 2 * OUTPUT_KEEP) {
      output = output.slice(-OUTPUT_KEEP);
      outputcut = true;
    }
    $('output').textContent = (outputcut ? '\u2026\n' : '') + output;
  }
  if (m.trace?.length || m.tracecut) {
    tracelines += m.trace.length + m.tracecut;
    trace = trace.concat(m.trace);
    if (trace.length > TRACE_KEEP) trace = trace.slice(-TRACE_KEEP);
    $('trace-lines').textContent = trace.length ? trace.join('\n') + '\n' : '';
    $('trace-count').textContent = trace.length < tracelines ? `the last ${trace.length} of ${tracelines} lines` : `${tracelines} lines`;
  }
  if (m.kind === 'progress') {
    status(`running \u00b7 ${m.steps} steps`, 'running');
    return;
  }
  if (m.defaults) $('slice').placeholder = String(m.defaults.slice); // the command line's turn
  if (m.reason && m.reason !== 'loaded') pending = Math.max(0, pending - 1);
  clearTimeout(stoptimer);
  state = m;
  show();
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

const plural = (n, one) => `${n} ${one}${n === 1 ? '' : 's'}`;

function show() {
  const s = state;
  const pane = $('machine-pane');
  pane.dataset.status = s.status;
  if (s.status === 'unloaded') {
    status('not loaded', 'failed');
    showerror(s.error);
    clear();
  } else {
    const where = `pc ${s.pc} ${s.instr}` + (s.procs.length > 1 ? ` in process ${s.number}` : '');
    const steps = plural(s.steps, 'step');
    const text = {
      loaded: `ready: ${where}`,
      step: `paused: ${where} \u00b7 ${steps}`,
      break: `at the breakpoint: ${where} \u00b7 ${steps}`,
      stop: `stopped: ${where} \u00b7 ${steps}`,
    };
    if (s.status === 'ended') status(`ended \u00b7 ${steps}`, 'ok');
    else if (s.status === 'failed') status(`failed \u00b7 ${steps}`, 'failed');
    else status(text[s.reason] ?? text.step, pending ? 'running' : 'ok');
    if (pending) status(`running \u00b7 ${steps}`, 'running');
    showerror(s.error);
    showstack(s);
    showprocs(s);
    showglobals(s);
  }
  marklisting(true);
  buttons();
  if (s.timing) pane.dataset.runMs = s.timing.ms.toFixed(1);
  document.body.dataset.machine = String(++shown);
}

function clear() {
  for (const id of ['stack', 'procs', 'globals', 'frame']) $(id).replaceChildren();
  $('stack-of').textContent = '';
}

function buttons() {
  const paused = !!program && !pending;
  for (const id of ['run', 'step', 'over']) $(id).disabled = !paused;
  $('reset').disabled = !program;
  $('stop').disabled = !pending;
}

// The stack, highest word first, a heading above each frame's words.
function showstack(s) {
  const st = s.stack;
  $('stack-of').textContent = `process ${s.number}: ${plural(st.depth, 'word')}, sp ${st.sp}, fp ${st.fp}`;
  const html = ['<tr><th>addr</th><th>value</th><th>offset</th><th>local</th></tr>'];
  let frame = -2;
  for (const r of st.rows) {
    if (r.frame !== frame && r.frame !== null) {
      frame = r.frame;
      html.push(`<tr class="frame"><th colspan="4">${escape(framehead(s, frame))}</th></tr>`);
    }
    const cls = [r.frame === 0 ? 'cur' : '', r.fp ? 'fp' : ''].join(' ').trim();
    html.push(`<tr${cls ? ` class="${cls}"` : ''}><td>${r.addr}</td><td>${r.value ?? ''}</td>` +
      `<td>${r.fp ? '\u25b6 ' : ''}${r.offset}</td><td>${r.local}</td></tr>`);
  }
  if (st.below > 0) html.push(`<tr class="more"><td colspan="4">\u2026 ${plural(st.below, 'deeper word')}</td></tr>`);
  if (st.rows.length === 0) html.push('<tr class="more"><td colspan="4">empty</td></tr>');
  $('stack').innerHTML = html.join('');
  // The current frame's locals, when they are not on this process's own stack.
  const f = s.frame;
  if (!f.outside) {
    $('frame').replaceChildren();
    return;
  }
  const rows = f.locals.map((l) => `<tr class="cur"><td>${l.addr}</td><td>${l.value}</td><td>${l.offset}</td><td>${l.local}</td></tr>`);
  $('frame').innerHTML = `<p>The frame of ${escape(f.name)} (fp ${f.fp}), which this process shares, lies on the stack of the process that started it:</p>` +
    `<table><tr><th>addr</th><th>value</th><th>offset</th><th>local</th></tr>${rows.join('')}</table>`;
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
  const html = ['<tr><th>process</th><th>state</th><th>pc</th><th>depth</th><th>calls</th></tr>'];
  for (const p of s.procs)
    html.push(`<tr${p.current ? ' class="cur"' : ''}><td>${p.current ? '\u25b6 ' : ''}${p.number}</td>` +
      `<td>${p.state}</td><td>${p.pc}</td><td>${p.depth}</td><td>${p.calls}</td></tr>`);
  $('procs').innerHTML = html.join('');
}

function showglobals(s) {
  const html = [];
  for (const g of s.globals) {
    if (g.size === undefined) {
      html.push(`<tr><td>${escape(g.name)}</td><td>${g.addr}</td><td>${g.value}</td></tr>`);
      continue;
    }
    const more = g.size > g.words.length ? ` \u2026 (${g.size} words)` : '';
    html.push(`<tr class="array"><td>${escape(g.name)}[${g.size}]</td><td>${g.at}</td>` +
      `<td>${g.words.join(' ')}${more}</td></tr>`);
  }
  $('globals').innerHTML = html.length ? '<tr><th>name</th><th>addr</th><th>value</th></tr>' + html.join('')
    : '<tr><td>no globals</td></tr>';
}

// The listing's marks: the pc of the running process, the other processes' pcs, the pc
// of the machine's error and the breakpoint; scroll: bring the pc or the error into sight.
function marklisting(scroll = false) {
  const lines = document.querySelectorAll('#listing .line');
  const s = state?.procs ? state : null;
  const others = new Set(s ? s.procs.filter((p) => !p.current && p.state !== 'ended').map((p) => String(p.pc)) : []);
  const pc = s && s.status === 'paused' ? String(s.pc) : '';
  const errpc = s && s.status === 'failed' ? String(s.errpc) : '';
  let first = null;
  for (const l of lines) {
    const a = l.dataset.addr;
    l.classList.toggle('pc', a === pc);
    l.classList.toggle('pcother', others.has(a));
    l.classList.toggle('errpc', a === errpc);
    l.classList.toggle('bp', a === String(breakpc));
    if (!first && (a === pc || a === errpc)) first = l;
  }
  if (scroll && first) first.scrollIntoView({ block: 'nearest' });
  $('breakpoint').textContent = breakpc ? `breakpoint at ${breakpc} \u00d7` : '';
}

// loadprogram: the compiled object file (or null after a failed compile), loaded into a
// fresh machine; run: and run at once.
export function loadprogram(object, run = false) {
  program = object;
  state = null;
  pending = 0;
  clearTimeout(stoptimer);
  if (!program) {
    loadid++;
    showerror('');
    clear();
    output = '';
    $('output').textContent = '';
    status('no program: the compile failed', 'failed');
    $('machine-pane').dataset.status = 'none';
    buttons();
    marklisting();
    return;
  }
  // A breakpoint outside the new listing goes.
  if (!document.querySelector(`#listing .line[data-addr="${breakpc}"]`)) breakpc = 0;
  if (load() && run) go('run');
  buttons();
}

startworker();
$('run').addEventListener('click', () => go('run'));
$('step').addEventListener('click', () => go('step'));
$('over').addEventListener('click', () => go('over'));
$('stop').addEventListener('click', stop);
$('reset').addEventListener('click', () => {
  if (program) load();
});
$('listing').addEventListener('click', (e) => {
  const line = e.target.closest('.line');
  if (!line || !line.dataset.addr) return;
  const a = Number(line.dataset.addr);
  breakpc = breakpc === a ? 0 : a;
  marklisting();
});
$('breakpoint').addEventListener('click', () => {
  breakpc = 0;
  marklisting();
});
buttons();
