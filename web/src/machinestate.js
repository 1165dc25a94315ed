// The machine's state as the page shows it, read through the machine's library interface
// (stackvm/host.cpp): the processes, the running process's stack with each word of its
// frames labelled by frame offset and local number, and the globals by name.
import {
  psFREE, pfSTATE, pfNUMBER, pfPC, pfSP, pfFP, pfBASE, pfCALLS, ffRETURN, ffCALLERFP, ffTARGET,
  sfTYPE, sfREF, sfSIZE, sfLOCALS, symARRAY, symVAR, symFUN, PROC_MAX,
} from './hostapi.js';

const STATES = ['free', 'ready', 'waiting', 'ended']; // by psFREE .. psENDED
const STACK_ROWS = 256; // words of a stack shown, from its top
const FRAMES_MAX = 256; // frames followed outward from the innermost
const ARRAY_WORDS = 64; // words of an array shown
const SITES_KEPT = 20; // call sites of a failed run read at each end of its chain

// symbols: the object file's symbol table, read once per load: functions sorted by
// address (to find the one a code address lies in), the globals in the file's order.
const tables = new WeakMap();
// loaded: the instance vm has loaded a program, whose symbols are read anew.
export const loaded = (vm) => tables.delete(vm);
function symbols(vm) {
  let t = tables.get(vm);
  if (t) return t;
  t = { functions: [], globals: [], byaddr: new Map() };
  for (let i = 0, n = vm._vmnsym(); i < n; i++) {
    const s = {
      name: vm.UTF8ToString(vm._vmsymname(i)), type: vm._vmsym(i, sfTYPE), ref: vm._vmsym(i, sfREF),
      size: vm._vmsym(i, sfSIZE), locals: vm._vmsym(i, sfLOCALS),
    };
    if (s.type === symFUN) {
      t.functions.push(s);
      if (!t.byaddr.has(s.ref)) t.byaddr.set(s.ref, s);
    } else t.globals.push(s);
  }
  t.functions.sort((a, b) => a.ref - b.ref);
  tables.set(vm, t);
  return t;
}

// around: the function whose code holds address a (the last one starting at or below it),
// or null for the startup words before the first function.
function around(t, a) {
  let f = null;
  for (const s of t.functions) if (s.ref <= a) f = s;
  return f;
}

// frames: the frames of slot s, innermost first, as {name, fp, locals, call} (call: the
// address of the call that made it, 0 for the frame the process began in). The frame made
// by the innermost call has the process's fp once its `fun` has run; before that (pc at the
// called function's first word) the call has made no frame yet and is `entering`. The frame
// a process began in is the start frame for process 0 (no locals), and for any other the
// frame of the function that started it, whose code holds the process's code.
function frames(vm, t, s) {
  const P = (k) => vm._vmproc(s, k);
  const calls = P(pfCALLS);
  const pc = P(pfPC);
  const list = [];
  let entering = null;
  let fp = P(pfFP);
  let i = 0;
  for (; i < calls && list.length < FRAMES_MAX; i++) {
    const target = vm._vmframe(s, i, ffTARGET);
    const f = t.byaddr.get(target) ?? around(t, target);
    const call = vm._vmframe(s, i, ffRETURN) - 1;
    if (i === 0 && pc === target) entering = { name: f?.name ?? '?', args: f?.size ?? 0, call };
    else list.push({ name: f?.name ?? '?', fp, locals: f?.locals ?? 0, call });
    fp = vm._vmframe(s, i, ffCALLERFP);
  }
  if (i === calls) {
    const at = calls > 0 ? vm._vmframe(s, calls - 1, ffRETURN) - 1 : pc;
    const f = P(pfNUMBER) === 0 ? null : around(t, at);
    list.push({ name: f ? f.name : 'start', fp, locals: f ? f.locals : 0, call: 0, first: true });
  }
  return { list, entering, more: calls - i };
}

// stack: the top STACK_ROWS words of slot s's stack, highest address first, each with its
// label in the frame it belongs to (frame: its index in the frame list): a local as "fp-O"
// and "#K" (K = L - O + 1, as the tree dump numbers locals), a word at or above a frame's
// fp (a value being worked on, or the arguments of a call) as "fp" or "fp+D"; the arguments
// of a call whose `fun` has not run yet as "arg" and the local they become. The current
// frame's fp is marked, and shown as a row of its own when it lies just above the top.
function stack(vm, fr, s) {
  const base = vm._vmproc(s, pfBASE);
  const sp = vm._vmproc(s, pfSP);
  const low = Math.max(base, sp - STACK_ROWS + 1);
  const label = new Map();
  const put = (a, l) => { if (a >= low && a <= sp && !label.has(a)) label.set(a, l); };
  if (fr.entering)
    for (let k = 1; k <= fr.entering.args; k++) put(sp - fr.entering.args + k, { frame: 0, offset: 'arg', local: `#${k}` });
  let hi = sp; // the highest word the frame can hold: below the inner frame's locals
  fr.list.forEach((f, j) => {
    if (f.fp >= base) for (let a = Math.max(f.fp, low); a <= hi; a++) put(a, { frame: j, offset: a === f.fp ? 'fp' : `fp+${a - f.fp}`, local: '' });
    for (let k = 1; k <= f.locals; k++) put(f.fp - (f.locals - k + 1), { frame: j, offset: `fp-${f.locals - k + 1}`, local: `#${k}` });
    if (f.fp - f.locals >= base) hi = Math.min(hi, f.fp - f.locals - 1);
  });
  const fp = fr.list[0].fp;
  const rows = [];
  if (fp === sp + 1) rows.push({ addr: fp, value: null, frame: 0, offset: 'fp', local: '', fp: true });
  for (let a = sp; a >= low; a--) {
    const l = label.get(a);
    rows.push({ addr: a, value: vm._vmword(a), frame: l ? l.frame : null, offset: l?.offset ?? '', local: l?.local ?? '', fp: a === fp });
  }
  return { base, sp, fp, depth: sp - base + 1, rows, below: low - base };
}

// procsof: the processes table, a row per process by its number: the ones in a slot as the
// machine holds them, and those that ended and gave their slot up.
export function procsof(vm) {
  const cur = vm._vmcur();
  const procs = [];
  for (let s = 0; s < PROC_MAX; s++) {
    const state = vm._vmproc(s, pfSTATE);
    if (state === psFREE) continue;
    procs.push({
      slot: s, number: vm._vmproc(s, pfNUMBER), state: STATES[state], pc: vm._vmproc(s, pfPC),
      depth: vm._vmproc(s, pfSP) - vm._vmproc(s, pfBASE) + 1, calls: vm._vmproc(s, pfCALLS), current: s === cur,
    });
  }
  // A slot goes to the next new process once its own has ended, so a process that ended
  // then is in no row: every number up to the highest was made, and the missing ones ended.
  const have = new Set(procs.map((p) => p.number));
  const highest = Math.max(0, ...have);
  for (let n = 1; n < highest; n++)
    if (!have.has(n)) procs.push({ slot: -1, number: n, state: 'ended', pc: null, depth: null, calls: null, current: false });
  return procs.sort((a, b) => a.number - b.number);
}

// snapshot: everything the page shows of the machine after a pause, an end or an error.
export function snapshot(vm, status) {
  const t = symbols(vm);
  const cur = vm._vmcur();
  const procs = procsof(vm);
  const fr = frames(vm, t, cur);
  const st = stack(vm, fr, cur);
  const f = fr.list[0];
  // The current frame's locals, also when they lie outside this process's stack (a process
  // shares its creator's frame, on the creator's stack).
  const locals = [];
  for (let k = 1; k <= f.locals; k++) {
    const a = f.fp - (f.locals - k + 1);
    locals.push({ local: `#${k}`, offset: `fp-${f.locals - k + 1}`, addr: a, value: vm._vmword(a) });
  }
  const globals = t.globals.map((g) => {
    if (g.type === symVAR) return { name: g.name, addr: g.ref, value: vm._vmword(g.ref) };
    const at = vm._vmword(g.ref);
    const words = [];
    for (let i = 0; i < Math.min(g.size, ARRAY_WORDS); i++) words.push(vm._vmword(at + i));
    return { name: g.name, addr: g.ref, size: g.size, at, words, array: g.type === symARRAY };
  });
  let error = '';
  let errpc = 0;
  let sites = null;
  if (status === 'failed') {
    const proc = vm._vmerrproc();
    errpc = vm._vmerrpc();
    error = `stackvm: ${vm.UTF8ToString(vm._vmerror())} at pc ${errpc}` + (proc ? ` in process ${proc}` : '');
    // The calls the error happened in, as the addresses of their call words, innermost
    // first: SITES_KEPT at each end of the chain, and how many there are.
    const n = vm._vmproc(cur, pfCALLS);
    const site = (i) => vm._vmframe(cur, i, ffRETURN) - 1;
    sites = { total: n, head: [], tail: [] };
    for (let i = 0; i < Math.min(n, SITES_KEPT); i++) sites.head.push(site(i));
    for (let i = Math.max(0, n - SITES_KEPT); i < n; i++) sites.tail.push(site(i));
  }
  const pc = vm._vmproc(cur, pfPC);
  return {
    status, steps: vm._vmsteps(), cur, number: vm._vmproc(cur, pfNUMBER), pc,
    instr: vm.UTF8ToString(vm._vminstr(pc)), procs, stack: st,
    frames: fr.list.map(({ name, fp, call, first }) => ({ name, fp, call, first: !!first })),
    entering: fr.entering, moreframes: fr.more,
    frame: { name: f.name, fp: f.fp, locals, outside: locals.some((l) => l.addr < st.base || l.addr > st.sp) },
    globals, error, errpc, sites,
  };
}
