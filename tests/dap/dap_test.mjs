// stackvm --dap driven by the Debug Adapter Protocol's own test client
// (@vscode/debugadapter-testsupport), as editors' adapters are tested: breakpoints and their
// frames, variables, the steps forward against the terminal debugger's stops, going back,
// output events against stackvm's standard output, a run-time error as an exception,
// processes as threads, and the bad requests an adapter must survive. A STACKVM ending in .js
// is the machine built for node (the editor extension's), run by this node.
// Usage: node --test dap_test.mjs ROOT STACKVM COMPILE
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import testsupport from '@vscode/debugadapter-testsupport';

const { DebugClient } = testsupport;
const [root, stackvm, compile] = process.argv.slice(-3);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dap-'));
const clients = [];
const adapters = [];
after(async () => {
  for (const c of clients) await c.stop();
  for (const p of adapters) p.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

// A program of the test's own, written to the scratch folder.
function program(name, text) {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
}

// vm: the command and the arguments that run stackvm with ARGS.
const vm = (args) => (stackvm.endsWith('.js') ? [process.execPath, [stackvm, ...args]] : [stackvm, args]);

async function client() {
  const dc = new DebugClient(stackvm, '--dap', 'stackvm');
  dc.defaultTimeout = 20000;
  if (stackvm.endsWith('.js')) {
    // The client starts a program with one argument: this one is started here.
    const p = spawn(...vm(['--dap']), { stdio: ['pipe', 'pipe', 'ignore'] });
    adapters.push(p);
    dc.connect(p.stdout, p.stdin);
  } else await dc.start();
  clients.push(dc);
  return dc;
}

// launched: an adapter with the program launched and configured, breakpoints set on lines
// first; the first stop (or the end) it comes to.
async function launched(args, lines = []) {
  const dc = await client();
  const first = new Promise((resolve) => {
    dc.once('stopped', (e) => resolve(e));
    dc.once('terminated', (e) => resolve(e));
  });
  await dc.initializeRequest();
  const initialized = dc.waitForEvent('initialized');
  await dc.launchRequest(args);
  await initialized;
  if (lines.length)
    await dc.setBreakpointsRequest({ source: { path: args.program }, breakpoints: lines.map((line) => ({ line })) });
  await dc.configurationDoneRequest();
  return { dc, first: await first };
}

// where: the stop's frames as "name:line" and the innermost frame's variables by name.
async function where(dc, threadId) {
  const st = await dc.stackTraceRequest({ threadId });
  const frames = st.body.stackFrames.map((f) => `${f.name}:${f.line}`);
  const sc = await dc.scopesRequest({ frameId: st.body.stackFrames[0].id });
  const vars = {};
  for (const v of (await dc.variablesRequest({ variablesReference: sc.body.scopes[0].variablesReference })).body.variables)
    vars[v.name] = v.value;
  return { frames, vars };
}

// step: a request that moves the program, and the stop it comes to.
async function step(dc, request, threadId = 1) {
  const stop = dc.waitForEvent('stopped');
  await dc[request]({ threadId });
  return stop;
}

const recursion = program('fact.src', `// a recursion
fact(n)
  if (n <= 1)
    return 1
  return n * fact(n - 1)

main()
  r = fact(4)
  print(r, "\\n")
`);

test('a breakpoint is hit at its line, with the frames and variables by name', async () => {
  const { dc, first } = await launched({ program: recursion }, [4]);
  assert.equal(first.body.reason, 'breakpoint');
  const w = await where(dc, first.body.threadId);
  assert.deepEqual(w.frames, ['fact:4', 'fact:5', 'fact:5', 'fact:5', 'main:8']);
  assert.deepEqual(w.vars, { n: '1' });
  const st = await dc.stackTraceRequest({ threadId: first.body.threadId });
  const outer = await dc.scopesRequest({ frameId: st.body.stackFrames[4].id });
  const mainvars = await dc.variablesRequest({ variablesReference: outer.body.scopes[0].variablesReference });
  assert.deepEqual(mainvars.body.variables.map((v) => [v.name, v.value]), [['r', '0']]);
  const e = await dc.evaluateRequest({ expression: 'n', frameId: st.body.stackFrames[2].id });
  assert.equal(e.body.result, '3');
  assert.equal(st.body.stackFrames[0].source.path, fs.realpathSync(recursion));
});

// The terminal debugger's stops: the step and the frames after each command, from the
// same core, which holds the page's stops (tests/web/debugstops_test.mjs).
function terminalstops(obj, commands) {
  const r = spawnSync(...vm(['--debug', obj]), { input: commands.join('\n') + '\n', encoding: 'utf8' });
  return r.stdout.split('\n').filter((l) => /^(step|breakpoint|the start)/.test(l)).map((l) => Number(l.match(/step (\d+)/)?.[1]));
}

test('next, stepIn and stepOut stop where the terminal debugger stops; stepBack and reverseContinue go back', async () => {
  const src = program('steps.src', `// steps
square(n)
  s = n * n
  return s

main()
  a = square(3)
  b = square(a)
  print(a + b, "\\n")
`);
  const { dc, first } = await launched({ program: src, stopOnEntry: true });
  assert.equal(first.body.reason, 'entry');
  const seen = [];
  for (const r of ['stepInRequest', 'stepInRequest', 'stepInRequest', 'stepOutRequest', 'nextRequest', 'nextRequest']) {
    const e = await step(dc, r);
    assert.equal(e.body.reason, 'step');
    seen.push(await where(dc, 1));
  }
  assert.deepEqual(seen.map((w) => w.frames[0]), ['main:7', 'square:3', 'square:4', 'main:7', 'main:8', 'main:9']);
  // The same commands in the terminal debugger stop at the same lines.
  const dir = fs.mkdtempSync(path.join(work, 'steps-'));
  fs.copyFileSync(src, path.join(dir, 'steps.src'));
  spawnSync(compile, ['steps.src', '-g'], { cwd: dir });
  const t = spawnSync(...vm(['--debug', path.join(dir, 'steps.obj')]),
    { input: 'step\nstep\nstep\nfinish\nnext\nnext\n', encoding: 'utf8' });
  const lines = t.stdout.split('\n').filter((l) => /: in /.test(l)).map((l) => l.replace(/^.*:(\d+):\d+: in (\w+)$/, '$2:$1'));
  assert.deepEqual(lines, seen.map((w) => w.frames[0]));
  // Back: each stepBack returns to the stop before, with the same variables.
  for (let i = seen.length - 2; i >= 1; i--) {
    if (seen[i].frames.length !== seen[i + 1].frames.length) break; // stepBack goes over calls
    const e = await step(dc, 'stepBackRequest');
    assert.equal(e.body.reason, 'step');
    assert.deepEqual(await where(dc, 1), seen[i]);
  }
});

test('reverseContinue reaches the breakpoint before, then the start', async () => {
  const { dc, first } = await launched({ program: recursion }, [4, 8]);
  assert.equal(first.body.reason, 'breakpoint');
  assert.deepEqual((await where(dc, 1)).frames, ['main:8']);
  const before = await where(dc, 1);
  const e1 = await step(dc, 'continueRequest');
  assert.equal(e1.body.reason, 'breakpoint');
  assert.deepEqual((await where(dc, 1)).frames[0], 'fact:4');
  const e2 = await step(dc, 'reverseContinueRequest');
  assert.equal(e2.body.reason, 'breakpoint');
  assert.deepEqual(await where(dc, 1), before);
  const e3 = await step(dc, 'reverseContinueRequest');
  assert.equal(e3.body.reason, 'step');
  const st = await dc.stackTraceRequest({ threadId: 1 });
  assert.equal(st.body.stackFrames[0].instructionPointerReference, '1');
});

// stackvm's standard output of an object file, with its input.
function stdoutof(obj, input) {
  return spawnSync(...vm([obj]), { input: input ?? '' }).stdout;
}

test('the output events together are stackvm\'s standard output, byte for byte, for every example', async () => {
  const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src'));
  assert.ok(examples.length >= 10);
  for (const name of examples) {
    const src = path.join(root, 'examples', name);
    const inputFile = src.replace(/\.src$/, '.input');
    const args = { program: src };
    if (fs.existsSync(inputFile)) args.inputFile = inputFile;
    const dc = await client();
    let out = Buffer.alloc(0);
    dc.on('output', (e) => {
      if (e.body.category === 'stdout') out = Buffer.concat([out, Buffer.from(e.body.output)]);
    });
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.initializeRequest();
    await dc.launchRequest(args);
    await dc.configurationDoneRequest();
    assert.equal((await exited).body.exitCode, 0, name);
    await terminated;
    const dir = fs.mkdtempSync(path.join(work, 'ex-'));
    fs.copyFileSync(src, path.join(dir, name));
    spawnSync(compile, [name], { cwd: dir });
    const want = stdoutof(path.join(dir, name.replace(/\.src$/, '.obj')), args.inputFile ? fs.readFileSync(inputFile) : '');
    assert.ok(want.length > 0, name);
    assert.equal(out.toString('latin1'), want.toString('latin1'), name);
  }
});

test('a division by zero stops as an exception with stackvm\'s text, and going back from it', async () => {
  const src = program('divide.src', `// a division by zero
ratio(a, b)
  return a / b

main()
  print(ratio(6, 3), "\\n")
  print(ratio(1, 0), "\\n")
`);
  const { dc, first } = await launched({ program: src });
  assert.equal(first.body.reason, 'exception');
  const dir = fs.mkdtempSync(path.join(work, 'div-'));
  fs.copyFileSync(src, path.join(dir, 'divide.src'));
  spawnSync(compile, ['divide.src', '-g'], { cwd: dir });
  const r = spawnSync(...vm(['divide.obj']), { cwd: dir, encoding: 'utf8' });
  const info = await dc.exceptionInfoRequest({ threadId: 1 });
  assert.equal(info.body.exceptionId, 'division by zero');
  assert.equal(info.body.description, r.stderr);
  assert.equal(first.body.text, r.stderr);
  assert.deepEqual((await where(dc, 1)).frames, ['ratio:3', 'main:7']);
  assert.deepEqual((await where(dc, 1)).vars, { a: '1', b: '0' });
  const back = await step(dc, 'stepBackRequest');
  assert.equal(back.body.reason, 'step');
  assert.deepEqual(await where(dc, 1), { frames: ['ratio:3', 'main:7'], vars: { a: '1', b: '0' } });
  assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].column, 3);
  // On again: the same error, then the end with stackvm's status.
  const again = await step(dc, 'continueRequest');
  assert.equal(again.body.reason, 'exception');
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 1);
});

test('ping-pong\'s processes are threads, with their events', async () => {
  const src = path.join(root, 'examples', 'pingpong.src');
  const dc = await client();
  const started = [];
  dc.on('thread', (e) => e.body.reason === 'started' && started.push(e.body.threadId));
  await dc.initializeRequest();
  const initialized = dc.waitForEvent('initialized');
  await dc.launchRequest({ program: src });
  await initialized;
  await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'player' }] });
  const stop = dc.waitForEvent('stopped');
  await dc.configurationDoneRequest();
  const e = await stop;
  assert.equal(e.body.reason, 'breakpoint');
  const th = await dc.threadsRequest();
  assert.deepEqual(th.body.threads.map((t) => t.name), ['process 0', 'process 1', 'process 2']);
  assert.deepEqual(started.sort(), th.body.threads.map((t) => t.id).sort());
  assert.equal(e.body.threadId, th.body.threads[1].id);
  assert.deepEqual((await where(dc, e.body.threadId)).vars, { me: '1', other: '2', word: '2005', n: '3', i: '0' });
  const e2 = await step(dc, 'continueRequest', e.body.threadId);
  assert.equal(e2.body.threadId, th.body.threads[2].id);
  assert.equal((await where(dc, e2.body.threadId)).vars.me, '2');
});

test('disassemble, instruction breakpoints, readMemory and data breakpoints', async () => {
  const src = program('watch.src', `// a watch
total
main()
  i = 0
  while (i < 3)
    total = total + 10
    i = i + 1
  print(total, "\\n")
`);
  const { dc, first } = await launched({ program: src, stopOnEntry: true });
  assert.equal(first.body.reason, 'entry');
  const d = await dc.disassembleRequest({ memoryReference: '1', instructionCount: 4 });
  assert.deepEqual(d.body.instructions.map((i) => i.instruction), ['call.main', 'sys.13', 'fun.2', 'lit.0']);
  const ib = await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '4' }] });
  assert.equal(ib.body.breakpoints[0].verified, true);
  const e = await step(dc, 'continueRequest');
  assert.equal(e.body.reason, 'breakpoint');
  const g = await dc.scopesRequest({ frameId: (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].id });
  const info = await dc.dataBreakpointInfoRequest({ variablesReference: g.body.scopes[1].variablesReference, name: 'total' });
  assert.ok(info.body.dataId);
  const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
  assert.equal(set.body.breakpoints[0].verified, true);
  const w = await step(dc, 'continueRequest');
  assert.equal(w.body.reason, 'data breakpoint');
  const w2 = await step(dc, 'continueRequest');
  assert.equal(w2.body.reason, 'data breakpoint');
  const back = await step(dc, 'reverseContinueRequest');
  assert.equal(back.body.reason, 'data breakpoint');
  const m = await dc.customRequest('readMemory', { memoryReference: '1000', count: 4 });
  assert.equal(Buffer.from(m.body.data, 'base64').readInt32LE(0), 10);
});

test('malformed, unknown and out-of-order requests get error responses, and the adapter goes on', async () => {
  const dc = await client();
  await assert.rejects(dc.launchRequest({ program: recursion }), /initialize comes first/);
  await dc.initializeRequest();
  await assert.rejects(dc.customRequest('frobnicate'), /unknown request frobnicate/);
  await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /launch comes first/);
  await assert.rejects(dc.launchRequest({ program: path.join(work, 'nothere.src') }), /no program .*nothere\.src/);
  await assert.rejects(dc.launchRequest({}), /launch needs a program/);
  const bad = program('bad.src', 'main()\n  x = = 1\n');
  await assert.rejects(dc.launchRequest({ program: bad }), /compile bad\.src: /);
  await assert.rejects(dc.launchRequest({ program: recursion, memory: 'lots' }), /memory must be a whole number/);
  await dc.launchRequest({ program: recursion, stopOnEntry: true });
  await assert.rejects(dc.nextRequest({ threadId: 1 }), /configurationDone comes before/);
  await assert.rejects(dc.scopesRequest({ frameId: 99 }), /no such frame/);
  await assert.rejects(dc.evaluateRequest({ expression: 'nosuch' }), /no variable named nosuch here/);
  await dc.configurationDoneRequest();
  const st = await dc.stackTraceRequest({ threadId: 1 });
  assert.equal(st.body.stackFrames.length, 1);
});

test('a pause stops a program that runs for ever; a terminate while it runs ends it', async () => {
  const src = program('forever.src', `// for ever
main()
  i = 0
  while (1)
    i = i + 1
`);
  const dc = await client();
  await dc.initializeRequest();
  const initialized = dc.waitForEvent('initialized');
  await dc.launchRequest({ program: src });
  await initialized;
  await dc.configurationDoneRequest();
  const stop = dc.waitForEvent('stopped');
  await dc.pauseRequest({ threadId: 1 });
  assert.equal((await stop).body.reason, 'pause');
  // Where it stands: in the loop, or before the first word when the pause came first.
  const st = await dc.stackTraceRequest({ threadId: 1 });
  assert.equal(st.body.stackFrames.length, 1);
  assert.ok(['main', 'start'].includes(st.body.stackFrames[0].name), st.body.stackFrames[0].name);
  // On again, and a terminate while it runs.
  await dc.continueRequest({ threadId: 1 });
  const terminated = dc.waitForEvent('terminated');
  await dc.terminateRequest();
  await terminated;
});

// A raw connection: bytes no client library would send.
test('bytes that are no message get an error response; a client that goes away ends the adapter', async () => {
  const p = spawn(...vm(['--dap']), { stdio: ['pipe', 'pipe', 'inherit'] });
  let got = '';
  p.stdout.on('data', (d) => { got += d.toString(); });
  const frame = (s) => `Content-Length: ${Buffer.byteLength(s)}\r\n\r\n${s}`;
  p.stdin.write(frame('{not json'));
  p.stdin.write(frame('[1, 2]'));
  p.stdin.write('Content-Length: many\r\n\r\n');
  p.stdin.write(frame('{"seq": 1, "type": "request", "command": "initialize", "arguments": {}}'));
  const untilinit = async () => {
    for (let i = 0; i < 200 && !got.includes('"command":"initialize"'); i++) await new Promise((r) => setTimeout(r, 50));
  };
  await untilinit();
  const bodies = got.split(/Content-Length: \d+\r\n\r\n/).filter(Boolean).map((b) => JSON.parse(b));
  assert.deepEqual(bodies.map((b) => [b.success, b.message ?? '']), [
    [false, 'a message that is not a JSON object'],
    [false, 'a message that is not a JSON object'],
    [false, 'a message without a valid Content-Length header'],
    [true, ''],
  ]);
  p.stdin.end();
  const code = await new Promise((r) => (p.exitCode !== null ? r(p.exitCode) : p.on('exit', r)));
  assert.equal(code, 0);
});
