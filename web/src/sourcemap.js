// The map of source positions that `compile -g` writes (docs/machine.md), read back: each code
// word's span and statement mark, the functions with their code ranges and their locals, and
// what the page asks of it: the function a code address lies in, a local by frame offset,
// the statement words of a line.

import { MAP_VERSION, MAPLIM_SOURCE, MAPLIM_LINE, MAPLIM_FIELD, MAPLIM_LOCALS, MAPLIM_FIXED, MAPLIM_PER_SOURCE, MAPLIM_PER_WORD } from './hostapi.js';

// mapbytes: the most bytes a map may have for an object file whose code ends at ncode
// (output/mapformat.h, docs/machine.md).
export const mapbytes = (ncode) => MAPLIM_FIXED + MAPLIM_PER_SOURCE * MAPLIM_SOURCE + MAPLIM_PER_WORD * ncode;

// utf8bytes: the bytes of s in UTF-8, as the map's limits count them.
function utf8bytes(s) {
  let n = s.length;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0x80) n += c < 0x800 || (c >= 0xd800 && c < 0xe000) ? 1 : 2;
  }
  return n;
}

// wellformed: the pattern of n decimal fields of up to nine digits, each after a blank:
// what fields (readmap) takes without a word of why.
const patterns = [];
const wellformed = (n) => (patterns[n] ??= new RegExp(`^( [0-9]{1,9}){${n}}$`));

// readmap: the map's text judged as stackvm judges a map (stackvm/map.cpp), for an object
// file whose code ends at ncode (left out: the N of the map's own object record, the page's
// map and object file coming from one compile; its hash is not checked): { map, why }, map
// as parsemap gives it, or null with why, the reason stackvm gives after "map NAME ".
// Records of kinds it does not know are skipped.
export function readmap(text, ncode = null) {
  if (typeof text !== 'string') return { map: null, why: 'cannot be read' };
  ncode ??= Number(/^[^\n]*\nobject ([0-9]{1,9}) /.exec(text)?.[1] ?? 0);
  const limit = mapbytes(ncode);
  if (text.length > limit || utf8bytes(text) > limit) return { map: null, why: `is too big for its object file (more than ${limit} bytes)` };
  const map = { last: 0, hash: '', file: '', source: [], words: [], funs: [] };
  let object = false;
  let ended = false;
  let srcbytes = 0;
  let nlocals = 0;
  let funend = 0;
  let why = '';
  // fields: the n decimal fields of rest (after the kind, its blank first), or null with why
  // (what, or for a field of more than nine digits, that), field by field as stackvm reads.
  const fields = (rest, n, what) => {
    // Most records are well formed: one test of the whole, then the fields read as below.
    if (wellformed(n).test(rest)) return rest.slice(1).split(' ').map(Number);
    const f = rest.split(' ');
    if (f[0] !== '') return (why = what), null;
    const v = [];
    for (let i = 1; i <= n; i++) {
      const x = f[i];
      if (x === undefined || !/^[0-9]/.test(x)) return (why = what), null;
      if (/^[0-9]{10}/.test(x)) return (why = `a number above ${MAPLIM_FIELD}`), null;
      if (!/^[0-9]+$/.test(x)) return (why = what), null;
      v.push(Number(x));
    }
    if (f.length !== n + 1) return (why = what), null;
    return v;
  };
  let n = 0;
  for (let at = 0; at < text.length && !ended && !why; ) {
    let e = text.indexOf('\n', at);
    if (e < 0) e = text.length;
    const line = text.slice(at, e);
    at = e + 1;
    n++;
    if (line.length > MAPLIM_LINE || utf8bytes(line) > MAPLIM_LINE) {
      why = `longer than ${MAPLIM_LINE} bytes`;
      break;
    }
    const sp = line.indexOf(' ');
    const kind = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp);
    if (n === 1) {
      const v = kind === 'map' ? fields(rest, 1, 'not a map') : ((why = 'not a map'), null);
      if (v && v[0] !== MAP_VERSION) why = 'a version this machine does not read';
      if (why === `a number above ${MAPLIM_FIELD}`) why = 'not a map';
    } else if (kind === 'object') {
      const q = rest.indexOf(' ', 1);
      const v = q < 0 ? ((why = 'bad object record'), null) : fields(rest.slice(0, q), 1, 'bad object record');
      if (v) {
        if (v[0] !== ncode) {
          return { map: null, why: 'does not match its object file' };
        }
        map.last = v[0];
        map.hash = rest.slice(q + 1);
        object = true;
      }
    } else if (kind === 'file') {
      map.file = rest.slice(1);
    } else if (kind === 'src') {
      srcbytes += rest === '' ? 1 : utf8bytes(rest);
      if (srcbytes > MAPLIM_SOURCE + 1) why = `more source than compile reads (${MAPLIM_SOURCE} bytes)`;
      else map.source.push(rest.slice(1));
    } else if (kind === 'word') {
      if (!object) why = 'a word before the object record';
      const v = !why && fields(rest, 6, 'bad word record');
      if (v) {
        const [a, l, c, el, ec, s] = v;
        if (a < 3 || a > ncode) why = 'a word outside the code';
        else if (l < 1 || el < l || el > map.source.length || c < 1 || ec < 1 || (el === l && ec < c)) why = 'a span outside the source';
        else map.words[a] = { line: l, col: c, endline: el, endcol: ec, stmt: s !== 0 };
      }
    } else if (kind === 'fun') {
      const q = rest.indexOf(' ', 1);
      const name = rest.slice(1, q < 0 ? rest.length : q);
      const v = name === '' ? ((why = 'bad fun record'), null) : fields(q < 0 ? '' : rest.slice(q), 4, 'bad fun record');
      if (v) {
        const [first, last, params, locals] = v;
        if (first < 1 || last < first || last > ncode) why = 'a function outside the code';
        else if (first <= funend) why = 'a function that starts before the one above ends';
        else {
          funend = last;
          map.funs.push({ name, first, last, params, nlocals: locals, locals: [] });
        }
      }
    } else if (kind === 'local') {
      // " NUM NAME OFFSET LINE COL": the name is the second field.
      const f = rest.split(' ');
      const fun = map.funs[map.funs.length - 1];
      if (!fun || f.length < 3 || f[2] === '') why = 'bad local record';
      const num = !why && fields(` ${f[1]}`, 1, 'bad local record');
      const v = num && fields(` ${f.slice(3).join(' ')}`, 3, 'bad local record');
      if (v) {
        if (++nlocals > MAPLIM_LOCALS) why = `more locals than a source can have (${MAPLIM_LOCALS})`;
        else fun.locals.push({ num: num[0], name: f[2], offset: v[0], line: v[1], col: v[2] });
      }
    } else if (kind === 'end') {
      ended = true;
    }
  }
  if (why) return { map: null, why: `line ${n}: ${why}` };
  if (!object) return { map: null, why: 'has no object record' };
  if (!ended) return { map: null, why: 'is cut short' };
  return { map, why: '' };
}

// parsemap: the map's text as { last, hash, file, source, words, funs }, or null for a text
// that readmap refuses: words[a] is code address a's { line, col, endline, endcol, stmt } (3
// to last; the startup words 1 and 2 have none), funs each { name, first, last, params,
// nlocals, locals }, in code order, a local { num, name, offset, line, col }.
export const parsemap = (text, ncode = null) => readmap(text, ncode).map;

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

// stepwords: the words a step by statement ends before: the statement words, but a jump to
// another (the jump into a loop's test, on the loop's line like the test), which would stop
// twice there. jumps[a] is the target of the `jmp` at a, undefined for any other word. The
// debugger's core (stackvm/debugger.cpp) has the same words; tests/web/debugstops_test.mjs
// holds the two side by side.
export function stepwords(map, jumps) {
  const out = [];
  const words = map?.words ?? [];
  words.forEach((w, a) => {
    if (w?.stmt && !words[jumps?.[a]]?.stmt) out.push(a);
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
