// The page's Step, Step over, Step out and Step back beside the debugger's step, next,
// finish and reverse-step (stackvm --debug), on every example and run program: the page's
// machine under node, given the statement words as the page gives them (sourcemap.js's
// stepwords) and stepped as its worker steps it (vmstepping, then runs until vmwhy says the
// step ended; Step back the last statement before, vmlastpause), must stop at the same steps
// as the terminal debugger, and end the same way.
// Usage: node debugstops_test.mjs ROOT WASMDIR COMPILE STACKVM
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { machine, load, runprograms } from './vmnode.mjs';
import { parsemap, stepwords } from '../../web/src/sourcemap.js';
import { rsPAUSED, stSTEP, stBREAK, stepNONE, stepINTO, stepOVER, stepOUT } from '../../web/src/hostapi.js';

const [root, wasmdir, compile, stackvm] = process.argv.slice(-4);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'debugstops-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// The commands, in turn: each program is stepped by all three kinds, in and out of calls.
const CYCLE = [['step', stepINTO], ['step', stepINTO], ['next', stepOVER], ['step', stepINTO], ['finish', stepOUT], ['next', stepOVER]];
const COMMANDS_MAX = 400;
const STEPS_MAX = 200000; // the step limit of both: a longer run fails there
const BACKS_MAX = 150; // steps back from the end compared

function programs() {
  const list = [];
  for (const f of fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).sort()) {
    const input = path.join(root, 'examples', f.replace(/\.src$/, '.input'));
    list.push({ name: `examples/${f}`, source: fs.readFileSync(path.join(root, 'examples', f), 'latin1'), input: fs.existsSync(input) ? fs.readFileSync(input, 'latin1') : '' });
  }
  return list.concat(runprograms(root));
}

// compiled: the program's object file and map by compile -g, in a folder of its own.
function compiled(p) {
  const dir = fs.mkdtempSync(path.join(work, 'p-'));
  fs.writeFileSync(path.join(dir, 'p.src'), p.source, 'latin1');
  fs.writeFileSync(path.join(dir, 'p.input'), p.input, 'latin1');
  const r = spawnSync(compile, ['p.src', '-g'], { cwd: dir });
  if (r.status !== 0) return null;
  return { dir, obj: fs.readFileSync(path.join(dir, 'p.obj')), map: parsemap(fs.readFileSync(path.join(dir, 'p.map'), 'latin1')) };
}

// The page's side. jumps: each `jmp` word's target, as machine.js reads them from the code.
function pagestops(vm, c, input) {
  assert.ok(load(vm, c.obj, input, STEPS_MAX));
  const jumps = [];
  const words = c.obj.toString('latin1').split('\n').slice(2).join(' ').trim().split(/\s+/).map(Number);
  for (let a = 1; a <= vm._vmncode(); a++)
    if (vm.UTF8ToString(vm._vminstr(a)).startsWith('jmp.')) jumps[a] = a + (words[a - 1] >> 8);
  for (const a of stepwords(c.map, jumps)) vm._vmsetstop(a, stSTEP);
  const forward = [];
  let r = rsPAUSED;
  let n = 0;
  while (r === rsPAUSED && n < COMMANDS_MAX) {
    vm._vmstepping(CYCLE[n % CYCLE.length][1]);
    do r = vm._vmrun(100000, 0, -1, -1); while (r === rsPAUSED && vm._vmwhy() === 0);
    vm._vmstepping(stepNONE);
    forward.push(vm._vmsteps());
    n++;
  }
  if (r === rsPAUSED) return null; // too many commands to follow to the end
  // Step back from the end, as the worker does: the last statement before the end's step
  // (its own step included when the end ran no word), then before each stop.
  const back = [];
  let hi = vm._vmsteps() + 1;
  while (back.length < BACKS_MAX) {
    vm._vmrestore(0);
    const j = vm._vmlastpause(hi, stSTEP | stBREAK);
    if (j <= 0) break;
    back.push(j);
    hi = j;
  }
  return { forward, end: r, back };
}

// The debugger's side: the step of each stop, from its transcript.
function terminalstops(c, commands) {
  const r = spawnSync(stackvm, ['--debug', '--max-steps', String(STEPS_MAX), '--input', 'p.input', 'p.obj'], { cwd: c.dir, input: commands.join('\n') + '\n', encoding: 'latin1' });
  assert.equal(r.status, 0, r.stderr);
  const steps = [];
  let end = '';
  for (const l of r.stdout.split('\n')) {
    const m = l.match(/^(?:step|breakpoint \d+|the start), step (\d+)|^step (\d+)/);
    if (m) steps.push(Number(m[1] ?? m[2]));
    else if (l.startsWith('the program ended, step ')) { end = 'ended'; steps.push(Number(l.slice(24))); }
    else if (l.startsWith('stackvm: ') && !end) { end = 'failed'; steps.push(null); }
  }
  return { steps, end };
}

test('the page\'s steps forward and back stop where the debugger\'s stop', async () => {
  const vm = await machine(wasmdir);
  let compared = 0;
  let backs = 0;
  for (const p of programs()) {
    const c = compiled(p);
    if (!c) continue;
    const page = pagestops(vm, c, p.input);
    if (!page) continue;
    const commands = page.forward.map((_, i) => CYCLE[i % CYCLE.length][0]);
    const t = terminalstops(c, commands.concat(page.back.map(() => 'reverse-step')));
    // The last forward command ends the program: the terminal prints the end (with its step,
    // or the error without), the page's machine stands there.
    const last = page.forward.length - 1;
    const forward = t.steps.slice(0, page.forward.length);
    if (t.end === 'failed') forward[last] = page.forward[last];
    assert.deepEqual(forward, page.forward, `${p.name}: forward`);
    assert.equal(t.end, page.end === 0 ? 'ended' : 'failed', `${p.name}: the end`);
    assert.deepEqual(t.steps.slice(page.forward.length), page.back, `${p.name}: back`);
    compared++;
    backs += page.back.length;
  }
  assert.ok(compared > 30, `only ${compared} programs compared`);
  assert.ok(backs > 300, `only ${backs} steps back compared`);
});
