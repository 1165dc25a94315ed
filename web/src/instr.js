// What the listing's hover tells of an instruction: its meaning, its argument and its stack
// effect, from the instruction table the page is built with (web/build.mjs).
import table from 'virtual:instructions';

const byname = new Map(table.map((r) => [r.name, r]));
export const opcode = (name) => byname.get(name)?.code ?? -1;

// words: "1 word", "2 words".
const words = (n) => `${n} word${n === 1 ? '' : 's'}`;

// stackeffect: what an instruction does to the stack, in words; '' when the table does not
// say (the argument or a service decides, or the table has no counts).
export function stackeffect(r) {
  if (r.pops === null || r.pushes === null) return '';
  if (r.pops === 0 && r.pushes === 0) return 'stack: unchanged';
  return `stack: takes ${words(r.pops)}, leaves ${words(r.pushes)}`;
}

// explain: the instruction of a listing line ("lit.5", "call.count", "jf.L12"), as
// { head, meaning, argument, stack }, or null for a text the table does not know.
export function explain(text) {
  const m = /^([a-z]+)(?:\.(.*))?$/.exec(text.trim());
  const r = m && byname.get(m[1]);
  if (!r) return null;
  return { head: text.trim(), meaning: r.meaning, argument: r.argument === 'none' ? '' : r.argument, stack: stackeffect(r), errors: r.errors ?? '' };
}
