// The page's small shared helpers: $ for an element by id, plural, nexttask, and the one way
// the page builds HTML text, the tagged template html`...`, which escapes every value put
// into it.

export const $ = (id) => document.getElementById(id);

// nexttask: resolves in a task of its own, after what the browser has waiting (a key, a
// frame); to whether still() holds then (the work is still wanted). A message, not a timer,
// which the browser delays by some milliseconds once timers nest.
export function nexttask(still = () => true) {
  return new Promise((done) => {
    const c = new MessageChannel();
    c.port1.onmessage = () => done(still());
    c.port2.postMessage(0);
  });
}

// pacer: a function to await between two pieces of a long piece of work, which goes on at
// once while the task has run under ms milliseconds, and else in a task of its own
// (nexttask), so that no task holds the page up much longer than ms; it resolves to whether
// still() holds.
export function pacer(still = () => true, ms = 25) {
  let start = performance.now();
  return async () => {
    if (performance.now() - start < ms) return still();
    const go = await nexttask(still);
    start = performance.now();
    return go;
  };
}

// plural: "1 step", "2 steps".
export const plural = (n, one) => `${n} ${one}${n === 1 ? '' : 's'}`;

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const special = /[&<>"']/;
// escape: text made safe for an element's content and for a quoted attribute value.
export function escape(t) {
  const s = String(t);
  return special.test(s) ? s.replace(/[&<>"']/g, (c) => escapes[c]) : s;
}

// Html: text that is HTML already, as html`...` makes it; put into another template as it is.
class Html {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

// piece: a value in a template as HTML: Html as it is, an array piece by piece, nothing for
// null, undefined and false (so that `${cond && html`...`}` leaves out what cond rules out),
// anything else escaped as text.
function piece(v) {
  if (typeof v === 'number') return String(v); // most values of a picture or a table
  if (v instanceof Html) return v.text;
  if (Array.isArray(v)) return v.map(piece).join('');
  if (v === null || v === undefined || v === false) return '';
  return escape(v);
}

// html`<td>${name}</td>`: the HTML text of the template with every value escaped. One
// text for a whole table or picture, which the browser parses faster than it takes the
// elements one by one.
export function html(strings, ...values) {
  let text = strings[0];
  for (let i = 0; i < values.length; i++) text += piece(values[i]) + strings[i + 1];
  return new Html(text);
}

// sethtml: the element's content replaced by what html`...` made; plain text is refused,
// so nothing unescaped reaches innerHTML.
export function sethtml(element, content) {
  if (!(content instanceof Html)) throw new TypeError('sethtml: not made by html`...`');
  element.innerHTML = content.text;
}

// appendhtml: what html`...` made put after the element's content, as sethtml puts it.
export function appendhtml(element, content) {
  if (!(content instanceof Html)) throw new TypeError('appendhtml: not made by html`...`');
  element.insertAdjacentHTML('beforeend', content.text);
}
