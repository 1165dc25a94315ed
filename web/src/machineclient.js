// The machine pane's client of the machine's Web Worker (worker.js): the worker, the load of a
// program into it, the run state of the latest load, and the moves the learner asks for,
// queued in order so that a press that comes while a step is on its way counts too.
import * as msg from './messages.js';
import { newrun, mustreload, takeio } from './panestate.js';
import { opcode } from './instr.js';
import { stepwords } from './sourcemap.js';

const STOP_WAIT_MS = 2000; // a worker that does not answer Stop by then is restarted

// client: what lasts from one load to the next, and in run what the latest load has shown,
// made afresh at every load. run.long: a run (or a step that turned out long) is going,
// which Stop ends; the other moves wait for it to pause.
export const client = {
  worker: null,
  program: null, // the object file's bytes, null when the compile failed
  prog: null, // the compile's map, colours and code words (main.js)
  jumps: [], // the target of each `jmp` word, by address
  loadid: 0, // the latest load: reports of older ones are dropped
  stoptimer: 0,
  asked: 0, // when the latest run or step was asked for
  run: newrun(),
  want: null, // the step the timeline asks for while a jump is still on its way
  waiting: 0, // moves asked for that wait for the compile of the editor's text
  gostep: 0, // a link's step, gone to once its program has loaded
};

// The moves asked for and not sent yet, in order: one goes at a time, the next once the
// machine has shown where the last one stopped.
const queue = [];

// The pane's side (setupclient): options() reads the fields (panestate.js, readoptions),
// breaks() the breakpoints' code addresses; refused(text) says why a load was not made,
// loading(options) that one was sent, asked(how) that a move was; report(m, shown) draws a
// worker's report (shown: what it changed of the output and the trace, panestate.js takeio);
// restarted() says the worker was restarted; busy(n) is told the moves on their way or
// queued.
let pane = null;

export function setupclient(side) {
  pane = side;
  startworker();
}

function startworker() {
  client.worker = new Worker('worker.js', { type: 'module' });
  client.worker.onmessage = (e) => report(e.data);
}

// The statement words, where the steps by statement stop (sourcemap.js).
const stmts = () => stepwords(client.prog?.map, client.jumps);

// loadprogram: the compiled object file (or null after a failed compile) and the compile's
// map and code words, taken as the machine's program; the pane loads it (load).
export function loadprogram(object, prog) {
  client.program = object;
  client.prog = prog;
  client.run = newrun();
  client.want = null;
  client.jumps = [];
  queue.length = 0;
  const jmp = opcode('jmp');
  const code = prog?.code?.code ?? [];
  code.forEach((word, a) => {
    if ((word & 255) === jmp) client.jumps[a] = a + (word >> 8);
  });
  clearTimeout(client.stoptimer);
  if (!object) {
    client.gostep = 0;
    client.loadid++;
  }
}

// load: a fresh instance of the machine with the program, the input and the options.
export function load() {
  const o = pane.options();
  if (o.error) {
    pane.refused(o.error);
    return false;
  }
  client.loadid++;
  client.run = newrun(o);
  pane.loading(o);
  client.worker.postMessage(msg.load(client.loadid, client.program, new TextEncoder().encode(o.input), o, stmts(), client.prog?.maptext));
  return true;
}

// reset: the program loaded again, with what the fields say now; the moves queued go.
export function reset() {
  if (!client.program) return;
  queue.length = 0;
  load();
  pane.busy(busy());
}

// go: a run or a step (messages.js) sent now; a program that has ended or failed, or has not
// begun and whose options changed, starts again from the beginning first. Whether it went.
function go(how, step = 0) {
  if (!client.program || client.run.pending) return false;
  client.asked = performance.now();
  if (msg.BACKS.has(how)) {
    // Back in the run that is shown, whatever the fields say now.
    if (!canback()) return false;
  } else if (mustreload(client.run, pane.options()) && !load()) return false;
  client.run.pending++;
  client.run.long = how === 'run' || how === 'backrun';
  client.worker.postMessage(msg.go(client.loadid, how, pane.breaks(), step));
  pane.asked(how);
  return true;
}

// ask: a move the learner asked for (a button, a key), queued behind those on their way.
// While a run goes on, only Stop is taken. repeat: a key held down, which steps on at the
// machine's pace: taken only when nothing is on its way, so that letting it go stops at once.
export function ask(how, repeat = false) {
  if (!client.program || client.run.long) return;
  if (repeat && busy()) return;
  queue.push(how);
  next();
}

// next: the queued moves sent, the first that goes waiting for its report.
function next() {
  while (queue.length && !client.run.pending) go(queue.shift());
  pane.busy(busy());
}

export const busy = () => client.run.pending + queue.length;

// canback: the machine stands in a run that it can go back in (loaded, and not unloaded
// since).
export function canback() {
  const s = client.run.state;
  return !!s && !!s.timeline && s.status !== 'unloaded';
}

// shownstep: the step the machine stands at, for the link: 0 before a run has begun.
export function shownstep() {
  const s = client.run.state;
  return s && s.timeline && s.status !== 'unloaded' ? s.steps : 0;
}

// jumpto: the machine to step k, as the timeline asks, once no run or jump is on its way.
export function jumpto(k) {
  client.want = k;
  jump();
}

function jump() {
  if (client.want === null || client.run.pending) return;
  const k = client.want;
  client.want = null;
  if (k !== client.run.state?.steps) go('to', k);
}

// stop: the run ended, and the moves queued dropped; e, the click or key that asked for it,
// whose time (when the browser made the event, before the page took it in) the benchmark's
// time of Stop counts from.
export function stop(e) {
  queue.length = 0;
  if (!client.run.pending) return;
  client.asked = e?.timeStamp ?? performance.now();
  client.worker.postMessage(msg.stop());
  clearTimeout(client.stoptimer);
  // A chunk lasts some milliseconds, so the worker answers at once; if it does not, it is
  // ended and a new one loads the program again.
  client.stoptimer = setTimeout(() => {
    client.worker.terminate();
    startworker();
    client.run = newrun();
    load();
    pane.restarted();
  }, STOP_WAIT_MS);
}

// report: a message from the worker, taken in and handed to the pane to draw; once the
// machine has stopped where a move aimed, a link's step, the timeline's jump or the next move
// queued goes. The moves queued behind a run that ended or failed are dropped: they were
// meant for that run, not for a new one.
function report(m) {
  if (m.id !== client.loadid) return;
  const run = client.run;
  const shown = takeio(run, m);
  if (m.type === msg.PROGRESS) run.long = true;
  if (m.type === msg.STATE) {
    if (m.reason && (m.reason !== 'loaded' || m.back)) run.pending = Math.max(0, run.pending - 1);
    if (!run.pending) run.long = false;
    clearTimeout(client.stoptimer);
    run.state = m;
    if (m.status !== 'paused') queue.length = 0;
  }
  pane.report(m, shown);
  if (m.type !== msg.STATE) return;
  if (client.gostep && m.reason === 'loaded' && !m.back) {
    const k = client.gostep;
    client.gostep = 0;
    go('to', k);
  } else jump();
  next();
}
