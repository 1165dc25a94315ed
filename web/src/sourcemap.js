// The map of source positions that `compile -g` writes (docs/machine.md), read back: each code
// word's span and statement mark, the functions with their code ranges and their locals, and
// what the page asks of it: the function a code address lies in, a local by frame offset,
// the statement words of a line.

// parsemap: the map's text as { last, hash, file, source, words, funs }: words[a] is code
// address a's { line, col, endline, endcol, stmt } (3 to last; the startup words 1 and 2 have
// none), funs each { name, first, last, params, nlocals, locals }, in code order, a local
// { num, name, offset, line, col }. Records of kinds it does not know are skipped; null for
// a text that is no map.
export function parsemap(text) {
  if (typeof text !== 'string' || !text.startsWith('map ')) return null;
  const map = { last: 0, hash: '', file: '', source: [], words: [], funs: [] };
  let fun = null;
  for (const line of text.split('\n')) {
    const sp = line.indexOf(' ');
    const kind = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp + 1);
    const f = rest.split(' ');
    switch (kind) {
      case 'object':
        map.last = Number(f[0]);
        map.hash = f[1];
        break;
      case 'file':
        map.file = rest;
        break;
      case 'src':
        map.source.push(rest);
        break;
      case 'word': {
        const [a, l, c, el, ec, s] = f.map(Number);
        map.words[a] = { line: l, col: c, endline: el, endcol: ec, stmt: s === 1 };
        break;
      }
      case 'fun': {
        const [first, last, params, nlocals] = f.slice(1).map(Number);
        fun = { name: f[0], first, last, params, nlocals, locals: [] };
        map.funs.push(fun);
        break;
      }
      case 'local':
        if (fun) fun.locals.push({ num: Number(f[0]), name: f[1], offset: Number(f[2]), line: Number(f[3]), col: Number(f[4]) });
        break;
    }
  }
  return map;
}

// funat: the function whose code holds address a, or null (the startup words).
export function funat(map, a) {
  if (!map) return null;
  for (const f of map.funs) if (a >= f.first && a <= f.last) return f;
  return null;
}

// funnamed: the function called name, or null.
export const funnamed = (map, name) => map?.funs.find((f) => f.name === name) ?? null;

// localname: the name of local number num of function f ('' when the map has none).
export const localname = (f, num) => f?.locals.find((l) => l.num === num)?.name ?? '';

// localat: function f's local at frame offset o, or null.
export const localat = (f, o) => f?.locals.find((l) => l.offset === o) ?? null;

// wordat: the map's record of code address a, or null.
export const wordat = (map, a) => map?.words[a] ?? null;

// linewords: the statement words whose span begins on line n, in code order.
export function linewords(map, n) {
  const out = [];
  if (!map) return out;
  map.words.forEach((w, a) => {
    if (w && w.stmt && w.line === n) out.push(a);
  });
  return out;
}

// breakwords: where a breakpoint on line n stops: the line's first statement word, passing
// over one that only jumps to another of them (the jump into a loop's test, which stands on
// the loop's line too, and runs once where the test runs each turn); [] for a line without
// a statement. jumps[a] is the target of the `jmp` at a, undefined for any other word.
export function breakwords(map, jumps, n) {
  const words = linewords(map, n);
  const set = new Set(words);
  return words.filter((a) => !set.has(jumps?.[a])).slice(0, 1);
}

// codelines: the lines that code comes from (each word's first line), for the colours.
export function codelines(map) {
  const lines = new Set();
  if (map) for (const w of map.words) if (w) lines.add(w.line);
  return [...lines].sort((a, b) => a - b);
}

// within: whether span s lies inside span o (both { line, col, endline, endcol }).
export function within(s, o) {
  if (!s || !o || !s.line || !o.line) return false;
  const before = (l1, c1, l2, c2) => l1 < l2 || (l1 === l2 && c1 <= c2);
  return before(o.line, o.col, s.line, s.col) && before(s.endline, s.endcol, o.endline, o.endcol);
}

// spantext: "line L" for a span on one line, "lines L-M" for one over several.
export const spantext = (s) => (s.endline > s.line ? `lines ${s.line}-${s.endline}` : `line ${s.line}`);

// spancols: "L:C-EC" or "L:C-EL:EC", the span's first and last character.
export const spancols = (s) => (s.endline > s.line ? `${s.line}:${s.col}-${s.endline}:${s.endcol}` : `${s.line}:${s.col}-${s.endcol}`);

// charoffset: the offset in text (a line, as a JavaScript string) of the character at byte
// column col (from 1), as the map counts columns: text.length when col lies past the end.
export function charoffset(text, col) {
  let bytes = 1;
  for (let i = 0; i < text.length; i++) {
    if (bytes >= col) return i;
    const c = text.codePointAt(i);
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (c >= 0x10000) i++;
  }
  return text.length;
}

// spanoffsets: span s as offsets { from, to } (to past its last character) in a text whose
// line n (from 1) is at offset start(n) and reads line(n); null for a span outside it.
export function spanoffsets(s, lines, start, line) {
  if (!s || !s.line || s.line > lines || s.endline > lines) return null;
  const from = start(s.line) + charoffset(line(s.line), s.col);
  const endtext = line(s.endline);
  const last = charoffset(endtext, s.endcol);
  const width = last < endtext.length && endtext.codePointAt(last) >= 0x10000 ? 2 : 1;
  const to = start(s.endline) + Math.min(endtext.length, last + width);
  return { from, to: Math.max(from, to) };
}
