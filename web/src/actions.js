// The page's actions, one row each: the element that does it (id), its keys, its title and
// what it asks of the machine (message: the worker's `how`, messages.js). The buttons'
// titles and the key line under the machine's buttons are made from this table alone.
import { html } from './html.js';

// keys: the main key first, wherever the focus is (an F-key, Escape); then a letter, taken
// only where the focus is not in a text (the editor, the input, a field). says: the action
// in the key line; note: what the title adds after its key. An action without an id has
// no button: its key is handled where it applies (F9 in the editor's gutter, editmarks.js).
export const ACTIONS = [
  { id: 'compile', keys: ['Ctrl+Enter'], title: 'compile and load the machine', says: '', note: ': compile and run', message: null },
  { id: 'share', keys: [], title: 'copy the link to this program, with its input, breakpoints, turn and step', says: '', message: null },
  { id: 'embedcode', keys: [], title: 'copy the <iframe> that shows this program, its input and step in another page', says: '', message: null },
  { id: 'checkcases', keys: [], title: "run the exercise's cases on this program and list what passed", says: '', message: null },
  { id: 'run', keys: ['F8', 'r'], title: 'run to the end, to a breakpoint or until Stop', says: 'run', note: '; Ctrl-Enter compiles and runs', message: 'run' },
  { id: 'step', keys: ['F11', 's'], title: 'to the next statement, into a call', says: 'step', message: 'step' },
  { id: 'over', keys: ['F10', 'n'], title: 'to the next statement of this function, a call with everything it runs', says: 'step over', message: 'over' },
  { id: 'out', keys: ['Shift+F11', 'o'], title: 'until this function has returned', says: 'step out', message: 'out' },
  { id: 'instr', keys: ['F7', 'i'], title: 'run one instruction', says: 'step instruction', message: 'instr' },
  { id: 'back', keys: ['Shift+F9', 'b'], title: 'back to where a step stopped last: the statement or breakpoint before', says: 'step back', message: 'back' },
  { id: 'backinstr', keys: ['Shift+F7', 'u'], title: 'back one instruction', says: 'back an instruction', message: 'backinstr' },
  { id: 'backrun', keys: ['Shift+F8', 'B'], title: 'back to the breakpoint before, or the start', says: 'run back', message: 'backrun' },
  { id: 'stop', keys: ['Escape'], title: 'stop the run', says: 'stop', message: null },
  { id: 'reset', keys: [], title: 'load the program again, with the input and the options', says: '', message: null },
  { id: '', keys: ['F9'], title: '', says: 'breakpoint on the editor\'s line', message: null },
];

export const action = (id) => ACTIONS.find((a) => a.id === id);

// The machine's moves: the actions with a message, whose presses are queued (machineclient.js).
export const MOVES = ACTIONS.filter((a) => a.message);

// keyname: a key as the page writes it: "Shift-F11", "Esc", "Ctrl-Enter".
export const keyname = (k) => (k === 'Escape' ? 'Esc' : k.replace('+', '-'));

// title: an action's title with its main key, and its note.
export const title = (a) => (a.keys[0] ? `${a.title} (${keyname(a.keys[0])}${a.note ?? ''})` : a.title);

// keyline: the key line: each action's main key and what it does, then the keys the page
// has beside them, the letters, and the timeline's keys.
export function keyline() {
  const said = ACTIONS.filter((a) => a.says && a.keys.length);
  const letters = ACTIONS.filter((a) => a.keys[1]).map((a) => html`<kbd>${a.keys[1]}</kbd>`);
  const main = said.map((a) => html`<kbd>${keyname(a.keys[0])}</kbd> ${a.says}, `);
  return html`keys: ${main}<kbd>Esc</kbd> <kbd>Tab</kbd> out of the editor; outside a text also ${join(letters, ' ')}; on the timeline <kbd>\u2190</kbd> <kbd>\u2192</kbd> a step, <kbd>Page Up</kbd> <kbd>Page Down</kbd> a tenth, <kbd>Home</kbd> <kbd>End</kbd>`;
}

const join = (items, sep) => items.flatMap((x, i) => (i ? [sep, x] : [x]));

// keyof: a key event's key as the table writes it: "Shift+F11", "F7", "b".
export function keyof(e) {
  return (e.shiftKey && e.key.length > 1 ? 'Shift+' : '') + e.key;
}

// pressed: the action whose key key is, or null; intext: the focus is in a text, where the
// letters are typed, not taken.
export function pressed(key, intext) {
  return ACTIONS.find((a) => a.id && (a.keys[0] === key || (!intext && a.keys[1] === key))) ?? null;
}
