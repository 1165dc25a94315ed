// The machine in the learner's terms: a snapshot (machinestate.js) read with the map of
// source positions (sourcemap.js), so that each frame is its function at the line it has
// got to, each local its name, and an address the variable it points at.
import { funnamed, funat, localat, wordat } from './sourcemap.js';

// lineof: "line L" of code address a, or '' for a word the map does not know.
export function lineof(map, a) {
  const w = wordat(map, a);
  return w ? `line ${w.line}` : '';
}

// localnum: the local number of a label "#K", 0 for none.
const localnum = (label) => (label && label[0] === '#' ? Number(label.slice(1)) : 0);

// named: the frames of a snapshot, innermost first, each { name, line, at, call, fp, shared,
// words }: line the source line it has got to ("line 9"; the word that runs next for the
// innermost frame, the call it waits in for the others), at that word's address; words, its
// locals in number order (parameters first) as { name, value, offset, addr, local }, then
// the words it works with above its fp (name ''). rest: the words no frame holds; entering:
// a call whose function has not begun, { name, line, args } with args named as the
// callee's parameters.
export function named(s, map) {
  const rows = s.stack?.rows ?? [];
  const frames = (s.frames ?? []).map((f, j) => {
    const at = j === 0 ? (s.entering ? s.entering.call : s.pc) : s.frames[j - 1].call;
    const fun = funnamed(map, f.name);
    return {
      name: f.first && s.number === 0 ? 'start' : f.name, line: f.first && s.number === 0 ? '' : lineof(map, at),
      at, call: f.call, fp: f.fp, shared: f.first && s.number !== 0, first: f.first, fun, locals: [], work: [],
    };
  });
  const rest = [];
  let args = [];
  for (const r of rows) {
    if (r.value === null) continue; // the fp just above the top, no word
    const f = r.frame === null ? null : frames[r.frame];
    if (!f) {
      rest.push({ name: '', value: r.value, offset: r.offset, addr: r.addr });
      continue;
    }
    if (r.offset === 'arg') {
      args.push({ num: localnum(r.local), value: r.value, addr: r.addr });
      continue;
    }
    const num = localnum(r.local);
    if (num) {
      const o = Number(r.offset.slice(3));
      f.locals.push({ name: localat(f.fun, o)?.name ?? r.local, value: r.value, offset: r.offset, addr: r.addr, local: r.local, num });
    } else f.work.push({ name: '', value: r.value, offset: r.offset, addr: r.addr });
  }
  // A frame shared with the process that started this one lies on that process's stack:
  // its locals come from the snapshot's frame.
  if (s.frame?.outside && frames[0]) {
    frames[0].locals = s.frame.locals.map((l) => {
      const o = Number(l.offset.slice(3));
      return { name: localat(frames[0].fun, o)?.name ?? l.local, value: l.value, offset: l.offset, addr: l.addr, local: l.local, num: localnum(l.local) };
    });
    frames[0].outside = true;
  }
  for (const f of frames) {
    f.locals.sort((a, b) => a.num - b.num);
    f.work.sort((a, b) => a.addr - b.addr);
    f.words = [...f.locals, ...f.work];
  }
  let entering = null;
  if (s.entering) {
    const fun = funnamed(map, s.entering.name);
    args.sort((a, b) => a.num - b.num);
    args = args.map((a) => ({ ...a, name: fun?.locals.find((l) => l.num === a.num)?.name ?? `#${a.num}`, offset: 'arg' }));
    entering = { name: s.entering.name, line: lineof(map, s.entering.call), call: s.entering.call, args };
  }
  return { frames, rest, entering };
}

// whatis: what address v is in the learner's terms: "&total", "&squares[3]", "&n" (a local,
// with its function: "&n in isodd"); '' for an address of nothing the program names. The
// locals are those of the frames named() found.
export function whatis(v, s, frames) {
  for (const g of s.globals ?? []) {
    if (g.size === undefined) {
      if (v === g.addr) return `&${g.name}`;
    } else if (v >= g.at && v < g.at + g.size) return `&${g.name}[${v - g.at}]`;
  }
  for (const f of frames ?? [])
    for (const l of f.locals) if (l.addr === v) return `&${l.name} in ${f.name}`;
  return '';
}

const CHAIN_SHOWN = 10; // places at each end of a long chain, as stackvm shows them
const SOURCE_INDENT = '    ';

// errorplace: what stackvm prints after a run-time error's line when it has the map, line by
// line as { text, line } (line: the source line a place names, 0 for the others): the
// failing word's place "FILE:LINE:COL: in NAME", its source line and carets under its span
// (to the end of that line when it runs over more; a byte a blank, a tab kept), then the
// place of each call it happened in, innermost first, the innermost and outermost ten of a
// longer chain with "... N calls left out ..." between them. sites: the call words'
// addresses, { total, head (the first of them), tail (the last) }. [] for a word without a
// span.
export function errorplace(map, pc, sites) {
  const w = wordat(map, pc);
  if (!w) return [];
  const place = (a) => {
    const s = wordat(map, a);
    return s ? { text: `${map.file}:${s.line}:${s.col}: in ${funat(map, a)?.name ?? '?'}`, line: s.line } : null;
  };
  const text = map.source[w.line - 1] ?? '';
  const bytes = new TextEncoder().encode(text);
  const last = Math.min(w.endline === w.line ? w.endcol : bytes.length, bytes.length);
  let under = SOURCE_INDENT;
  for (let c = 1; c < w.col && c <= bytes.length; c++) under += bytes[c - 1] === 9 ? '\t' : ' ';
  for (let c = w.col; c <= last || c === w.col; c++) under += '^';
  const out = [place(pc), { text: SOURCE_INDENT + text, line: 0 }, { text: under, line: 0 }];
  const total = sites?.total ?? 0;
  const at = (k) => (k < sites.head.length ? sites.head[k] : sites.tail[k - (total - sites.tail.length)]);
  // Only the outermost call can have no place: the start-up call of main.
  let shown = total;
  if (total > 0 && !wordat(map, at(total - 1))) shown--;
  const calls = (from, to) => {
    for (let k = from; k < to; k++) {
      const p = place(at(k));
      if (p) out.push(p);
    }
  };
  if (1 + shown <= 2 * CHAIN_SHOWN) {
    calls(0, shown);
    return out;
  }
  calls(0, CHAIN_SHOWN - 1);
  const left = 1 + shown - 2 * CHAIN_SHOWN;
  out.push({ text: `... ${left} ${left === 1 ? 'call' : 'calls'} left out ...`, line: 0 });
  calls(shown - CHAIN_SHOWN, shown);
  return out;
}
