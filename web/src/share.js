// The link to the page's program: the fragment of its address (never sent to the server)
// holds the source and, when they are set, the input, the breakpoints, the turn length and
// the step the machine stands at, so that opening the link shows the same program at the
// same place, the machine run to that step: "#src=SOURCE&in=INPUT&lines=9,14&words=27&turn=7
// &step=120", SOURCE and INPUT as base64url of their UTF-8 bytes, lines the source lines and
// words the code addresses of the breakpoints.

export function encodetext(text) {
  let bin = '';
  for (const b of new TextEncoder().encode(text)) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function decodetext(code) {
  if (!/^[A-Za-z0-9_-]*$/.test(code)) throw new Error('not base64url');
  const bin = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
}

const numbers = (list) => [...list].sort((a, b) => a - b).join(',');

// fragment: the fragment ("#src=...") for { source, input, lines, words, turn, step }.
export function fragment({ source, input = '', lines = [], words = [], turn = '', step = 0 }) {
  let f = '#src=' + encodetext(source);
  if (input !== '') f += '&in=' + encodetext(input);
  if (lines.length || lines.size) f += '&lines=' + numbers(lines);
  if (words.length || words.size) f += '&words=' + numbers(words);
  if (String(turn).trim() !== '') f += '&turn=' + encodeURIComponent(String(turn).trim());
  if (step > 0) f += '&step=' + step;
  return f;
}

// readfragment: what a fragment holds, as { source, input, lines, words, turn, step } (step
// 0 when it has none), or null when it holds no source or a part cannot be read. A turn is kept as its text: the field says
// what is wrong with one that is no number.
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
    };
  } catch {
    return null;
  }
}
