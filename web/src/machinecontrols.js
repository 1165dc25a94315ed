// The machine's controls: the buttons and their keys (the actions, actions.js), the timeline,
// Reset and the option fields. A press or a click asks the client for its move, which
// queues it (machineclient.js); the buttons are enabled for what the machine can do next.
import { $, sethtml } from './html.js';
import { ACTIONS, MOVES, title, keyline, keyof, pressed } from './actions.js';
import { readoptions } from './panestate.js';
import { client, ask, stop, reset, jumpto, canback } from './machineclient.js';
import { BACKS } from './messages.js';

// The memory and stack of an exercise's case, which the page has no fields for: its runs
// take them until the input, the step limit or the turn is edited ({}: the defaults).
let caselimits = {};
export const setcaselimits = (l) => {
  caselimits = l;
};

// options: what the fields ask for, as the command line's options, or { error }.
export function options() {
  const o = readoptions({ limit: $('limit').value, slice: $('slice').value, trace: $('trace').checked, input: $('input').value, check: $('check').checked });
  return o.error ? o : { ...o, ...caselimits };
}

// buttons: each enabled when its move can be asked for: every move while the machine is
// loaded and no run goes on (a step on its way takes the next press in turn); the steps back
// once it has gone somewhere; Stop while anything is on its way.
export function buttons() {
  const idle = !!client.program && !client.run.long;
  const s = client.run.state;
  const back = idle && canback() && (s.steps > 0 || s.status !== 'paused');
  for (const a of MOVES) $(a.id).disabled = BACKS.has(a.message) ? !back : !idle;
  // The timeline stays enabled (and focused) while a jump goes on: a move meanwhile is
  // gone to once it is done.
  $('timeline').disabled = !client.program || !canback();
  $('reset').disabled = !client.program;
  $('stop').disabled = !client.run.pending;
}

// move: a move asked for, of the program the editor holds: when the editor's text is newer
// than the compile, the move waits for the compile of it (fresh(), a promise, or null when
// the compile is the editor's), and goes to its machine; a held key's repeats do not wait.
// While it waits the machine counts as running: the fresh machine's first report is not
// where the move stops.
let fresh = () => null;
export function move(how, repeat = false) {
  const compiling = fresh();
  if (!compiling) return ask(how, repeat);
  if (repeat) return;
  client.waiting++;
  compiling.then(() => {
    client.waiting--;
    ask(how);
  });
}

// setupcontrols: the titles and the key line from the actions, and the controls' events;
// changed() is told when a field the link holds changes; fresh(): see move.
export function setupcontrols({ changed, fresh: compiled }) {
  fresh = compiled;
  for (const a of ACTIONS) if (a.id) $(a.id).title = title(a);
  sethtml($('keys'), keyline());
  for (const a of MOVES) $(a.id).addEventListener('click', () => move(a.message));
  $('stop').addEventListener('click', stop);
  $('reset').addEventListener('click', () => {
    const compiling = fresh();
    if (!compiling) reset();
  });
  // The timeline: dragged or moved with the keys, the machine follows it, one jump at a time.
  $('timeline').addEventListener('input', (e) => {
    $('timeline-at').textContent = `step ${e.target.value} of ${e.target.max}`;
    jumpto(Number(e.target.value));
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
  // The keys: F-keys anywhere, letters where the focus is not in a text.
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const a = pressed(keyof(e), !!e.target.closest?.('input, textarea, select, .cm-editor'));
    if (a?.message) {
      e.preventDefault();
      move(a.message, e.repeat);
    } else if (a?.id === 'stop' && client.run.pending) stop(e);
  });
  $('input').addEventListener('change', () => changed());
  $('slice').addEventListener('change', () => changed());
  for (const id of ['input', 'limit', 'slice']) $(id).addEventListener('input', () => setcaselimits({}));
  buttons();
}
