// The messages between the machine pane (machineclient.js) and the machine's Web Worker
// (worker.js): each is { type, ...fields }, made by a function here on the sending side and
// taken apart by a switch on its type on the other.

// To the worker.
export const LOAD = 'load';
export const GO = 'go';
export const STOP = 'stop';
// To the page.
export const STATE = 'state';
export const PROGRESS = 'progress';

// load: a fresh instance of the machine with the object file (bytes) and the input (bytes),
// under load number id. limit (--max-steps), slice (--slice), memory (--memory) and stack
// (--stack) are numbers, or null (the page has no fields for the last two) for the command
// line's defaults; trace: whether the machine writes a trace line per instruction; check:
// whether it checks every address as stackvm --check does. stmts:
// the code addresses where a statement begins (from the map; [] without one), where the
// steps by statement stop. map: the map's text (compile -g's bytes, or null), which the check
// names variables and locals by.
export const load = (id, object, input, { limit = null, slice = null, memory = null, stack = null, trace = false, check = false }, stmts = [], map = null) =>
  ({ type: LOAD, id, object, input, limit, slice, memory, stack, trace, check, stmts, map });

// go: on load id, how is 'run' (until a breakpoint or the end), 'step' (to the next
// statement, into a call), 'over' (to the next statement of this function, or of its
// caller once it returns), 'out' (until this function has returned) or 'instr' (one
// instruction). Each stops sooner at a breakpoint: breaks holds their code addresses.
// Going back: 'back' (to the last place before where a step would have stopped: a statement
// or a breakpoint), 'backinstr' (one instruction), 'backrun' (to the last breakpoint
// before, or the start), and 'to' (to step, which may lie past the furthest step reached:
// the machine runs on to it without pausing). Each shows the machine as it stood there.
export const go = (id, how, breaks = [], step = 0) => ({ type: GO, id, how, breaks, step });

// BACKS: the hows that go back in the run shown, whatever the fields say now.
export const BACKS = new Set(['back', 'backinstr', 'backrun', 'to']);

// stop: ends the run that is going on, at its next chunk.
export const stop = () => ({ type: STOP });

// Every message to the page carries, as io, what the pane shows of the run's output and trace
// when either changed since the last message (else they are null): output, the latest bytes
// the program printed, and outputcut, how many came before them; trace, the latest trace
// lines as one text, and tracecut, how many lines came before them (tail.js keeps them).
const io = ({ output = null, outputcut = 0, trace = null, tracecut = 0 }) => ({ output, outputcut, trace, tracecut });

// state: the machine after a load, a step or a run, on load id. status is 'unloaded' (the
// load failed: error holds the machine's lines on standard error), 'paused', 'ended' or
// 'failed'; reason says why it stands there: 'loaded', 'step' (a step of any kind ended
// where it aims), 'break' (at a breakpoint), 'stop' (by Stop) or 'end' (the run ended or
// failed); after a step back or a jump (back: true), the reason a run forward would have
// stopped there for, so that the machine shows as it stood there. timeline: { furthest,
// ended, snaps, snapbytes, thinned }, the furthest step of the run so far, whether the run
// ended there, and the machine's snapshots, their bytes and how often they were thinned;
// memhash: a hash of data memory.
// defaults: the command line's memory, stack and slice, with a load's state; timing: { ms,
// ran } (the run's milliseconds and steps), after a run; fast: whether the runs go through
// the program's translated code (a traced run, or a program that can start processes,
// takes the checked path alone, and so does a checked one); checked: whether the load checks
// every address (load's check). The rest is the machine as snapshot() reads it
// (machinestate.js).
export const state = (id, drained, fields) => ({ ...fields, ...io(drained), type: STATE, id });

// progress: the steps a run has made so far, and its processes (procsof, machinestate.js),
// sent while it goes on.
export const progress = (id, drained, steps, procs) => ({ type: PROGRESS, id, ...io(drained), steps, procs });
