// An embed's messages with the page that holds it (window.postMessage), docs/embedding.md:
// the host loads a source and input, runs and steps; the embed says when it is ready, what
// the program printed, where it stopped and how it ended. Every message is an object whose
// field `playground` names it.

// The moves a host may ask for: the machine's buttons, by their messages (actions.js), and
// Stop and Reset.
export const HOST_MOVES = new Set(['run', 'step', 'over', 'out', 'instr', 'back', 'backinstr', 'backrun', 'stop', 'reset']);

// accepted: whether message event e comes from the host: from the window that holds the
// embed (parent, never the embed's own window, another frame or a window it opened), from
// the origin the link names when it names one, and a message of ours.
export function accepted(e, parent, self, origin = '') {
  if (!parent || parent === self || e.source !== parent) return false;
  if (origin && e.origin !== origin) return false;
  return !!e.data && typeof e.data === 'object' && typeof e.data.playground === 'string';
}

// target: the origin a message to the host is posted to: the one its messages came from (or
// the link named); an opaque origin (a page opened from a file) cannot be named, only '*'.
export const target = (origin) => (origin && origin !== 'null' ? origin : '*');

// hostmessage: what host message m asks, checked: { load: { source, input, step } },
// { move }, or { error } for one the embed does not take.
export function hostmessage(m) {
  const name = m.playground;
  if (name === 'load') {
    if (typeof m.source !== 'string') return { error: 'load needs a source, a string' };
    if (m.input !== undefined && typeof m.input !== 'string') return { error: 'the input of load is a string' };
    if (m.step !== undefined && !(Number.isSafeInteger(m.step) && m.step >= 0)) return { error: 'the step of load is a whole number' };
    return { load: { source: m.source, input: m.input ?? '', step: m.step ?? 0 } };
  }
  if (HOST_MOVES.has(name)) return { move: name };
  return { error: `no such message: ${name}` };
}

// machinemessage: the message a snapshot s of the machine gives the host, or null: a stop
// (paused after a move, a step back to the start among them: where, the source line of the
// word that runs next, 0 when none), or the end (ended or failed, with the error and, for a
// failure, its line).
export function machinemessage(s, line, errline) {
  if (s.status === 'paused' && (s.reason !== 'loaded' || s.back)) return { playground: 'stop', line, step: s.steps, reason: s.reason };
  if (s.status === 'ended' || s.status === 'failed') return { playground: 'end', status: s.status, error: s.error ?? '', line: errline, step: s.steps };
  return null;
}

// setuphost: the embed's side, for an embed whose link names origin (or ''), listening from
// the start. Returns attach(page), the page that does what a host asks (page.load({ source,
// input, step }), a promise of the compile done; page.move(how)), and what the page tells
// the host: ready({ compiled, error }) once the link's program is compiled, output(text),
// state(message of machinemessage).
export function setuphost(win, origin) {
  let page = null;
  const parent = win.parent;
  let answer = origin; // the host's origin, once it has spoken
  let spoken = !!origin;
  let lastout = null;
  // What the host asks before the embed has opened its link's program waits for it: the
  // link's input and step would else be put over what the host loaded.
  let waiting = [];
  const post = (m) => {
    if (parent && parent !== win) parent.postMessage(m, target(answer));
  };
  // The host hears of the machine once it has spoken, and so has an origin to be answered
  // at (or the link named one); ready goes to any, and says nothing else.
  const tell = (m) => {
    if (spoken) post(m);
  };
  const take = (asked) => {
    if (asked.error) post({ playground: 'error', error: asked.error });
    else if (asked.load) page.load(asked.load).then((r) => post({ playground: 'ready', ...r }));
    else page.move(asked.move);
  };
  win.addEventListener('message', (e) => {
    if (!accepted(e, parent, win, origin)) return;
    answer = e.origin;
    spoken = true;
    const asked = hostmessage(e.data);
    if (waiting) waiting.push(asked);
    else take(asked);
  });
  return {
    attach(p) {
      page = p;
    },
    // ready: the link's program compiled, once: what the host asked before is taken now.
    ready(r) {
      post({ playground: 'ready', ...r });
      const early = waiting ?? [];
      waiting = null;
      early.forEach(take);
    },
    output(text) {
      if (text === lastout) return;
      lastout = text;
      tell({ playground: 'output', text });
    },
    state: (m) => m && tell(m),
  };
}
