// The exercise a link carries: its text, and Check, which grades the editor's program against
// its visible cases with stackgrade's own code (the grader module, in the worker checker.js,
// so that the page answers meanwhile) and lists each case as stackgrade reports it, a row
// filled in as its case ends; a failed case's row loads its input and runs to where it went
// wrong.
import { $, html, sethtml, plural } from './html.js';

let exercise = ''; // the cases file's text, '' for none
// The check under way: its number (an older one's reports are dropped), its worker, the
// cases' names and how many have ended; null when none goes on.
let checking = null;
let checks = 0;
let runcase = () => {};
let source = () => '';
let checkedtext = null; // the program of the check whose rows are shown

// setupexercise: the pane for the exercise EXERCISE (a cases file's text), when there is
// one; source gives the editor's text, runcase({ input, steps, turn, memory, stack, at })
// runs a case in the machine with its limits, to its step at when it is not -1.
export function setupexercise({ text, source: editor, runcase: runner }) {
  exercise = text;
  runcase = runner;
  source = editor;
  const pane = $('exercise-pane');
  pane.hidden = exercise === '';
  if (exercise === '') return;
  // The exercise's text: the header's # lines, each without its '#' and one blank after it.
  const header = [];
  for (const line of exercise.split('\n')) {
    if (line.startsWith('===')) break;
    if (line.startsWith('#')) header.push(line.slice(1).replace(/^ /, ''));
  }
  $('exercise-text').textContent = header.join('\n');
  $('checkcases').addEventListener('click', () => check(source()));
  // A failed row is a button for the keys too.
  $('check-results').addEventListener('keydown', (e) => {
    const li = e.target.closest('li[tabindex]');
    if (!li || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    li.click();
  });
  $('checkstop').addEventListener('click', () => stop());
}

export const exercisetext = () => exercise;

// A worker kept for the next check once one has ended; a check stopped ends its worker.
let idle = null;

function check(text) {
  if (checking) end(checking, false);
  const number = ++checks;
  const worker = idle ?? new Worker('checker.js', { type: 'module' });
  idle = null;
  checking = { number, worker, names: [], ended: 0 };
  checkedtext = text;
  worker.onmessage = (e) => report(e.data);
  worker.onerror = (e) => {
    e.preventDefault();
    report({ id: number, refused: e.message || 'its worker failed' });
  };
  $('check-status').textContent = 'checking\u2026';
  $('check-compile').hidden = true;
  $('check-note').textContent = '';
  sethtml($('check-results'), html``);
  $('checkstop').disabled = false;
  worker.postMessage({ id: number, source: new TextEncoder().encode(text), cases: exercise });
}

// stop: the check under way ended where it stands, the rows of the cases that ended kept.
function stop() {
  if (!checking) return;
  const c = checking;
  end(c, false);
  $('check-status').textContent = `stopped: ${c.ended} of ${plural(c.names.length, 'case')} checked`;
  done(c.number);
}

// end: the check c over; its worker kept for the next when it finished, else ended.
function end(c, finished) {
  if (finished) idle = c.worker;
  else c.worker.terminate();
  checking = null;
  $('checkstop').disabled = true;
}

// done: the check numbered `number` shown, for whoever waits on one.
const done = (number) => {
  $('check-results').dataset.checked = number;
};

// report: a message of the check's worker: a line of the grader's report, or its end.
function report(m) {
  const c = checking;
  if (!c || m.id !== c.number) return;
  const list = $('check-results');
  if (m.refused !== undefined) {
    end(c, false);
    $('check-status').textContent = 'the exercise cannot be checked: ' + m.refused;
    return done(c.number);
  }
  if (m.done) return end(c, true);
  const line = m.line;
  if (line.cases) {
    // A row per case from the start, each filled in as its case ends.
    c.names = line.cases;
    sethtml(list, html`${c.names.map((name, k) => html`<li class="pending" data-case="${k}"><span class="verdict">\u2026</span> <span class="name">${name}</span></li>`)}`);
  } else if (line.case !== undefined) {
    c.ended++;
    showrow(list.children[line.case], line.result);
    $('check-status').textContent = `checking\u2026 ${c.ended} of ${plural(c.names.length, 'case')}`;
  } else if (line.report) {
    shown(c, line.report, list);
  }
}

// shown: the whole report, each case as it scored once its group was known.
function shown(c, report, list) {
  const sub = report.submissions[0];
  if (!sub.compiled) {
    $('check-status').textContent = 'it does not compile: every case fails';
    const box = $('check-compile');
    box.hidden = false;
    box.textContent = sub.compile_error.replace(/\n$/, '');
  } else {
    const passed = sub.cases.filter((k) => k.status === 'pass').length;
    $('check-status').textContent = `${passed} of ${sub.cases.length} cases passed: ${sub.score} of ${sub.max_score} points`;
  }
  sethtml(list, html`${sub.cases.map((k, i) => html`<li data-case="${i}"></li>`)}`);
  sub.cases.forEach((k, i) => showrow(list.children[i], k));
  done(c.number);
}

// showrow: the row li of a case with its result r, as stackgrade's text report has it: the
// steps but for a case that did not run; a case that ran and failed is clickable.
function showrow(li, r) {
  const ran = r.status !== 'compile' && r.status !== 'skip';
  const failed = ran && r.status !== 'pass';
  li.className = r.status === 'pass' ? 'pass' : 'fail';
  sethtml(li, html`<span class="verdict">${r.status}</span> <span class="name">${r.name}</span> <span class="points">${r.points}/${r.max_points}</span>${ran && html` <span class="steps">${plural(r.steps, 'step')}</span>`}${r.message && html`<pre>${r.message.replace(/\n$/, '')}</pre>`}`);
  li.title = !failed ? '' : r.differs_step >= 0
    ? 'load its input and run to where its output first differs from the expected'
    : 'load its input and run to where it went wrong';
  li.onclick = failed ? () => clicked(r) : null;
  if (failed) li.tabIndex = 0;
  else li.removeAttribute('tabindex');
}

function clicked(r) {
  // The step where the output differs is the checked program's: an edited one runs on.
  const edited = source() !== checkedtext;
  const at = r.differs_step >= 0 && !edited ? r.differs_step : -1;
  $('check-note').textContent = at >= 0
    ? `${r.name}: the machine stops at step ${at}, where the next word prints the first output that is not the expected`
    : r.differs_step >= 0
      ? `${r.name}: the program has changed since the check, so it runs to its end; Check again to stop where its output first differs`
      : `${r.name}: the machine runs its input to where it went wrong`;
  runcase({ input: r.input ?? '', steps: r.steps_limit, turn: r.turn, memory: r.memory, stack: r.stack, at });
}
