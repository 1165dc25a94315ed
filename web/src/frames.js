// The machine in the learner's terms: a snapshot (machinestate.js) read with the map of
// source positions (sourcemap.js), so that each frame is its function at the line it has
// got to, each local its name, and an address the variable it points at.
import { funnamed, localat, wordat } from './sourcemap.js';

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
