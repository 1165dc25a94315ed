// The link to the page's program: the fragment of its address (never sent to the server)
// holds the source and, when they are set, the input, the breakpoints, the turn length and
// the step the machine stands at, so that opening the link shows the same program at the
// same place, the machine run to that step: "#src=SOURCE&in=INPUT&lines=9,14&words=27&turn=7
// &step=120", SOURCE and INPUT as base64url of their UTF-8 bytes, lines the source lines and
// words the code addresses of the breakpoints. A link to an exercise holds its cases file
// too ("&ex=CASES", base64url), the visible cases alone, as `stackgrade --link` writes it.

// A short link ("#z=DATA") holds the same fields as JSON, deflated by the browser's own
// compression streams and written as base64url (the source's own text compresses well, its
// base64 does not); every link of the plain form still opens.

const tobase64url = (bytes) => {
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
};

function frombase64url(code) {
  if (!/^[A-Za-z0-9_-]*$/.test(code)) throw new Error('not base64url');
  return Uint8Array.from(atob(code.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
}

export const encodetext = (text) => tobase64url(new TextEncoder().encode(text));

export const decodetext = (code) => new TextDecoder('utf-8', { fatal: true }).decode(frombase64url(code));

// A short link inflates to no more than this: a few bytes that inflate to gigabytes are
// no link.
export const EXPANDED_MAX = 4 << 20;

// shortlink: the short link ("#z=...") of { source, input, lines, words, turn, step }.
export async function shortlink({ source, input = '', lines = [], words = [], turn = '', step = 0, exercise = '' }) {
  const fields = { src: source, in: input, lines: [...lines], words: [...words], turn: String(turn), step };
  if (exercise !== '') fields.ex = exercise;
  const json = JSON.stringify(fields);
  const stream = new Blob([new TextEncoder().encode(json)]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return '#z=' + tobase64url(new Uint8Array(await new Response(stream).arrayBuffer()));
}

// inflate: the bytes that DATA of a short link deflates, or null past EXPANDED_MAX.
async function inflate(data) {
  const reader = new Blob([frombase64url(data)]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  for (let n = 0; ; ) {
    const { done, value } = await reader.read();
    if (done) return new Uint8Array(await new Blob(parts).arrayBuffer());
    n += value.length;
    if (n > EXPANDED_MAX) {
      reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
}

// readlink: what a link's fragment holds, short or plain, as readfragment reads it (null
// for no link), the fields of a short one checked as a plain one's are.
export async function readlink(hash) {
  if (!hash.startsWith('#z=')) return readfragment(hash);
  try {
    const bytes = await inflate(hash.slice(3));
    if (!bytes) return null;
    const f = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    const text = (v) => typeof v === 'string';
    const list = (v) => Array.isArray(v) && v.every((n) => typeof n === 'number');
    if (!f || !text(f.src) || !text(f.in) || !list(f.lines) || !list(f.words) || !text(f.turn) || typeof f.step !== 'number') return null;
    if (f.ex !== undefined && !text(f.ex)) return null;
    return readfragment(fragment({ source: f.src, input: f.in, lines: f.lines, words: f.words, turn: f.turn, step: f.step, exercise: f.ex ?? '' }));
  } catch {
    return null;
  }
}

const numbers = (list) => [...list].sort((a, b) => a - b).join(',');

// fragment: the fragment ("#src=...") for { source, input, lines, words, turn, step }.
export function fragment({ source, input = '', lines = [], words = [], turn = '', step = 0, exercise = '' }) {
  let f = '#src=' + encodetext(source);
  if (input !== '') f += '&in=' + encodetext(input);
  if (lines.length || lines.size) f += '&lines=' + numbers(lines);
  if (words.length || words.size) f += '&words=' + numbers(words);
  if (String(turn).trim() !== '') f += '&turn=' + encodeURIComponent(String(turn).trim());
  if (step > 0) f += '&step=' + step;
  if (exercise !== '') f += '&ex=' + encodetext(exercise);
  return f;
}

// readfragment: what a fragment holds, as { source, input, lines, words, turn, step } (step
// 0 when it has none), or null when it holds no source or a part cannot be read. A turn is
// kept as its text: the field says what is wrong with one that is no number.
export function readfragment(hash) {
  if (!hash.startsWith('#src=')) return null;
  const parts = new Map();
  for (const p of hash.slice(1).split('&')) {
    const eq = p.indexOf('=');
    if (eq < 0 || parts.has(p.slice(0, eq))) return null;
    parts.set(p.slice(0, eq), p.slice(eq + 1));
  }
  const list = (v) => (v === undefined || v === '' ? [] : v.split(','));
  try {
    const lines = list(parts.get('lines')).map(Number);
    const words = list(parts.get('words')).map(Number);
    if (![...lines, ...words].every((n) => Number.isInteger(n) && n > 0)) return null;
    const step = parts.has('step') ? parts.get('step') : '0';
    if (!/^\d{1,15}$/.test(step)) return null;
    return {
      source: decodetext(parts.get('src')),
      input: parts.has('in') ? decodetext(parts.get('in')) : '',
      lines,
      words,
      turn: parts.has('turn') ? decodeURIComponent(parts.get('turn')) : '',
      step: Number(step),
      exercise: parts.has('ex') ? decodetext(parts.get('ex')) : '',
    };
  } catch {
    return null;
  }
}
