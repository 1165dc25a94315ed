// The exercise a link carries: its text, and Check, which grades the editor's program against
// its visible cases with stackgrade's own code (the grader module) and lists each case as
// stackgrade reports it; a failed case's row loads its input and runs to where it went wrong.
import { run } from './runner.js';
import { $, html, sethtml } from './html.js';

const decoder = new TextDecoder();
let exercise = ''; // the cases file's text, '' for none

// setupexercise: the pane for the exercise EXERCISE (a cases file's text), when there is
// one; source gives the editor's text, runcase(input, steps) loads a case's input with its
// step limit and runs the program.
export function setupexercise({ text, source, runcase }) {
  exercise = text;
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
  $('checkcases').addEventListener('click', () => check(source(), runcase));
}

export const exercisetext = () => exercise;

let checks = 0; // the latest Check's number: an older one's results are dropped

async function check(text, runcase) {
  const number = ++checks;
  const list = $('check-results');
  const said = $('check-status');
  said.textContent = 'checking…';
  sethtml(list, html``);
  const source = new TextEncoder().encode(text);
  const c = await run('compile', source, ['-g', '-W']);
  if (number !== checks) return;
  if (c.status !== 0) {
    // As stackgrade reports a submission that does not compile: the compiler's error.
    const out = decoder.decode(c.stdout).replace(/\n+$/, '');
    said.textContent = 'it does not compile: every case fails';
    sethtml(list, html`<li class="fail"><pre>${out.slice(out.lastIndexOf('\n') + 1)}\n${decoder.decode(c.stderr)}</pre></li>`);
    list.dataset.checked = number;
    return;
  }
  const g = await run('grader', source, ['cases', 'prog.obj'], { cases: exercise, 'prog.obj': c.object, 'prog.map': c.map });
  if (number !== checks) return;
  if (g.status !== 0) {
    said.textContent = 'the exercise cannot be checked: ' + decoder.decode(g.stderr).trim();
    list.dataset.checked = number;
    return;
  }
  const report = JSON.parse(decoder.decode(g.stdout));
  const sub = report.submissions[0];
  const passed = sub.cases.filter((k) => k.status === 'pass').length;
  said.textContent = `${passed} of ${sub.cases.length} cases passed: ${sub.score} of ${sub.max_score} points`;
  sethtml(list, html`${sub.cases.map((k, i) => html`<li class="${k.status === 'pass' ? 'pass' : 'fail'}" data-case="${i}"><span class="verdict">${k.status}</span> <span class="name">${k.name}</span> <span class="points">${k.points}/${k.max_points}</span> <span class="steps">${k.steps} ${k.steps === 1 ? 'step' : 'steps'}</span>${k.message ? html`<pre>${k.message.replace(/\n$/, '')}</pre>` : ''}</li>`)}`);
  for (const li of list.querySelectorAll('li.fail')) {
    const k = sub.cases[Number(li.dataset.case)];
    li.title = 'load its input and run to where it went wrong';
    li.addEventListener('click', () => runcase(k.input ?? '', k.steps_limit));
  }
  list.dataset.checked = number; // the checks shown, for whoever waits on one
}
