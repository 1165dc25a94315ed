// What the listing's hover tells of an instruction: its meaning, its argument and its stack
// effect, from the instruction table and the services the page is built with (web/build.mjs).
import tables from 'virtual:instructions';

const byname = new Map(tables.instructions.map((r) => [r.name, r]));
const services = new Map(tables.services.map((s) => [s.k, s]));
export const opcode = (name) => byname.get(name)?.code ?? -1;

// words: "none", "1 word", "2 words".
const words = (n) => (n === 0 ? 'none' : `${n} word${n === 1 ? '' : 's'}`);

// stackeffect: what an instruction does to the stack, in words; '' when the table does not
// say (a ret, whose frame decides).
export function stackeffect(r) {
  if (r.pops === null || r.pushes === null) return '';
  if (r.pops === 0 && r.pushes === 0) return 'stack: unchanged';
  return `stack: takes ${words(r.pops)}, leaves ${words(r.pushes)}`;
}

// varies: the stack effect of an instruction whose argument decides it: a service of sys
// (its own counts), fun k (k - 1 words of 0 for the locals, as its meaning says).
function varies(r, arg) {
  if (r.name === 'sys') {
    const s = services.get(arg);
    return s ? { meaning: `${r.meaning}: ${s.meaning}`, stack: stackeffect(s) } : null;
  }
  if (r.name === 'fun' && arg >= 1) return { meaning: r.meaning, stack: stackeffect({ pops: 0, pushes: arg - 1 }) };
  return null;
}

// explain: the instruction of a listing line ("lit.5", "call.count", "jf.L12"), as
// { head, meaning, argument, stack }, or null for a text the table does not know.
export function explain(text) {
  const m = /^([a-z]+)(?:\.(.*))?$/.exec(text.trim());
  const r = m && byname.get(m[1]);
  if (!r) return null;
  const v = (r.pops === null || r.pushes === null) && /^-?\d+$/.test(m[2] ?? '') ? varies(r, Number(m[2])) : null;
  return {
    head: text.trim(), meaning: v?.meaning ?? r.meaning, argument: r.argument === 'none' ? '' : r.argument,
    stack: v?.stack ?? stackeffect(r),
  };
}
