// The playground's speed in headless Chromium: how long the page takes to open (to its first
// compile shown), how long a compile of a 10000-byte source takes in the page, fresh module
// instances included, how fast the page's machine runs against the command line's stackvm
// on the programs of bench/vm, how soon Stop answers, and how soon the machine stands at a
// step of a long run gone back to, with the memory that takes. Prints medians and the spread.
// Usage: node web.mjs ROOT SITE SRCDIR STACKVM (SRCDIR: funcs.src, exprs.src, listing.src,
// and each program of bench/vm with its object file)
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [root, site, srcdir, stackvm] = process.argv.slice(2).map((p) => path.resolve(p));
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');
const { serve } = await import(path.join(root, 'web', 'serve.mjs'));

const OPENS = 20;
const COMPILES = 50;
const BIG_COMPILES = 10; // compiles of the long program
const KEYS = 30; // keys typed in it
const RUNS = 5; // of each machine benchmark, each way
const PROGRAMS = ['loop', 'fib', 'sieve', 'sort', 'matrix', 'strings', 'calls'];
const SIZE = 10000; // the longest source the compiler takes

const server = await serve(site, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const fmt = (xs) => `${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;

// base64url of the bytes, as the page keeps a source in its address.
const hash = (bytes) => '#src=' + Buffer.from(bytes).toString('base64url');

const cpu = (fs.readFileSync('/proc/cpuinfo', 'utf8').match(/model name\s*:\s*(.*)/) ?? [, '?'])[1];
console.log(`machine: ${cpu}, ${os.cpus().length} cores; headless Chromium ${browser.version()}, the page served from 127.0.0.1`);
// BENCH=machine runs the machine's part alone, BENCH=stop that of Stop, BENCH=back that of
// going back, BENCH=big that of the long program, BENCH=compile the compiles of the
// 10000-byte sources.
const only = process.env.BENCH ?? '';
if (only === '') {
  // Each open in a fresh context: nothing cached, the page and both modules fetched and
  // compiled anew. The page stamps body[data-ready] with performance.now() (from the start of
  // navigation) once its first compile is on the screen.
  const opens = [];
  for (let i = 0; i < OPENS; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(origin + '/');
    await page.waitForSelector('body[data-ready]');
    opens.push(Number(await page.getAttribute('body', 'data-ready')));
    await context.close();
  }

  console.log(`page open to its first compile shown: ${fmt(opens)} over ${OPENS} cold opens (target < 1000 ms)`);
  console.log('');
}
if (only === '' || only === 'compile') {
  console.log(`compile of a ${SIZE}-byte source in the page, ${COMPILES} runs each after 5 warm-up runs:`);
  console.log('    program    compile (fresh instances)      with the panes drawn');
  for (const name of ['funcs', 'exprs', 'listing']) {
    let src = fs.readFileSync(path.join(srcdir, name + '.src'));
    // Padded to the limit with a comment line at the end.
    const pad = SIZE - src.length;
    if (pad >= 3) src = Buffer.concat([src, Buffer.from('//' + 'x'.repeat(pad - 3) + '\n')]);
    if (src.length !== SIZE) throw new Error(`${name}: ${src.length} bytes`);
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(origin + '/' + hash(src));
    await page.waitForSelector('body[data-ready]');
    if (!(await page.textContent('#status')).startsWith('compiled')) throw new Error(`${name} did not compile`);
    const compile = [];
    const drawn = [];
    for (let i = 0; i < COMPILES + 5; i++) {
      const before = await page.getAttribute('body', 'data-compiled');
      await page.click('#compile');
      await page.waitForFunction((n) => document.body.dataset.compiled !== n, before);
      if (i < 5) continue;
      compile.push(Number(await page.getAttribute('body', 'data-compile-ms')));
      drawn.push(Number(await page.getAttribute('body', 'data-render-ms')));
    }
    console.log(`    ${name.padEnd(9)}  ${fmt(compile).padEnd(30)} ${fmt(drawn)}`);
    await context.close();
  }
  console.log('target: compile < 50 ms');
}

if (only === '' || only === 'big') {
  // A long program, 2000 lines of 40 functions: from Compile to what is in sight of every
  // pane drawn (body[data-first-ms]) and to every pane drawn whole (data-render-ms), the
  // longest task meanwhile (the page frozen), and a key typed in the editor, from the key
  // to the frame that shows it.
  let big = '';
  for (let f = 0; f < 40; f++) {
    big += `f${f}(n)\n`;
    for (let i = 0; i < 24; i++) big += i % 2 ? `  n = n + ${i}\n` : '\n';
    big += '  return n\n';
  }
  big += 'main()\n';
  for (let f = 0; f < 40; f++) big += `  print(f${f}(1))\n`;
  big += '\n'.repeat(2000 - big.split('\n').length + 1);
  {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(origin + '/' + hash(Buffer.from(big)));
    await page.waitForSelector('body[data-ready]');
    await page.evaluate(() => {
      window.longest = 0;
      new PerformanceObserver((l) => {
        for (const e of l.getEntries()) window.longest = Math.max(window.longest, e.duration);
      }).observe({ type: 'longtask' });
    });
    const first = [], drawn = [], longest = [];
    for (let i = 0; i < BIG_COMPILES + 2; i++) {
      const before = await page.getAttribute('body', 'data-compiled');
      await page.evaluate(() => { window.longest = 0; });
      await page.click('#compile');
      await page.waitForFunction((n) => document.body.dataset.compiled !== n, before);
      // The long tasks are reported a little after they end.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
      if (i < 2) continue;
      first.push(Number(await page.getAttribute('body', 'data-first-ms')));
      drawn.push(Number(await page.getAttribute('body', 'data-render-ms')));
      longest.push(await page.evaluate(() => window.longest));
    }
    await page.click('.cm-line:nth-child(3)');
    const keys = [];
    for (let i = 0; i < KEYS; i++) {
      await page.evaluate(() => {
        window.keyms = null;
        document.addEventListener('keydown', (e) => {
          const at = e.timeStamp;
          requestAnimationFrame(() => setTimeout(() => { window.keyms = performance.now() - at; }, 0));
        }, { once: true, capture: true });
      });
      await page.keyboard.press(i % 2 ? 'Backspace' : 'x');
      await page.waitForFunction(() => window.keyms !== null);
      keys.push(await page.evaluate(() => window.keyms));
    }
    console.log('');
    console.log(`a ${big.split('\n').length - 1}-line program of ${big.length} bytes, ${BIG_COMPILES} compiles after 2 warm-up ones, and ${KEYS} keys typed in it:`);
    console.log(`    Compile to every pane's sight drawn   ${fmt(first)}`);
    console.log(`    Compile to every pane drawn whole     ${fmt(drawn)}`);
    // A compile without a task over 50 ms has none reported: its longest counts as 0.
    console.log(`    the longest task meanwhile            ${fmt(longest)}, ${longest.filter((x) => x === 0).length} of ${BIG_COMPILES} compiles without one over 50 ms`);
    console.log(`    a key to its frame                    ${fmt(keys)}`);
    console.log('targets: drawn within 200 ms, no task over 50 ms, a key within 16 ms');
    await context.close();
  }
}

// The machine: each program of bench/vm run in the page, from Run on the ready machine
// (after an end, Run loads the program again first) until the end is drawn, as the page
// times it (body[data-shown-ms], from the click's handler), with the time the driver sees
// from its click to the end on the screen beside it, and the worker's own time for the
// run; without a breakpoint, and with one on a line the program never reaches (the first
// line of a function added after the program, which nothing calls). Against stackvm on the
// same object file in the same run, as it runs by default, one run of it after each of the
// page's. The page's output (its tail and its length) must be stackvm's.
if (only === '' || only === 'machine') {
  // cli: one run of stackvm on the object file, its time added to ms.
  const cli = (obj, ms) => {
    const t0 = performance.now();
    const r = spawnSync(stackvm, [obj], { cwd: srcdir, maxBuffer: 1 << 28 });
    if (r.status !== 0) throw new Error(`stackvm ${obj}: status ${r.status}`);
    ms.push(performance.now() - t0);
    return r.stdout;
  };
  // inpage: the page's runs, each followed by one of stackvm (between), so that both meet the
  // machine's load alike.
  const inpage = async (source, breakfun, want, between) => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(origin + '/' + hash(source));
    await page.waitForSelector('#machine-pane[data-status="paused"]');
    // The page checks addresses by default (its tagged loop); stackvm runs without the check.
    await page.uncheck('#check');
    await page.waitForSelector('#machine-pane[data-status="paused"]');
    if (breakfun) {
      const at = await page.$eval(`#listing .line:has-text(":${breakfun}")`, (l) => Number(l.dataset.addr) + 1);
      await page.click(`#listing .line[data-addr="${at}"]`);
    }
    const shown = [];
    const seen = [];
    const worker = [];
    for (let i = 0; i < RUNS + 1; i++) {
      const before = await page.getAttribute('body', 'data-machine');
      const t0 = performance.now();
      await page.click('#run');
      await page.waitForFunction((n) => document.body.dataset.machine !== n &&
        document.getElementById('machine-pane').dataset.status !== 'paused', before, { timeout: 300000 });
      const t1 = performance.now();
      const status = await page.textContent('#machine-status');
      if (!status.startsWith('ended')) throw new Error(`${status}`);
      const output = await page.textContent('#output');
      const note = /^the last (\d+) of (\d+) bytes$/.exec(await page.textContent('#output-count'));
      if (!want.toString().endsWith(output) || (note ? Number(note[2]) : output.length) !== want.length)
        throw new Error('the page printed other output than stackvm');
      if (i === 0) continue;
      between();
      seen.push(t1 - t0);
      shown.push(Number(await page.getAttribute('#machine-pane', 'data-shown-ms')));
      worker.push(Number(await page.getAttribute('#machine-pane', 'data-run-ms')));
    }
    const steps = Number(/([\d]+) steps/.exec(await page.textContent('#machine-status'))[1]);
    await context.close();
    return { shown, seen, worker, steps };
  };
  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  const ms = (xs) => `${median(xs).toFixed(0)} ms`.padStart(9);
  console.log('');
  console.log(`machine on bench/vm, medians of ${RUNS} runs each way after a warm-up run, stackvm's between the page's: Run to the end drawn in`);
  console.log('the page (as the driver sees it from its click, and the worker\'s own run, in brackets), without a');
  console.log('breakpoint and with one never reached:');
  console.log('    program  instructions   stackvm       page   (driver   worker)  page/vm     + break   (driver   worker)  break/vm');
  for (const name of PROGRAMS) {
    const source = fs.readFileSync(path.join(srcdir, name + '.src'));
    const vm = { ms: [] };
    vm.stdout = cli(name + '.obj', []); // a warm-up run
    const between = () => cli(name + '.obj', vm.ms);
    const plain = await inpage(source, null, vm.stdout, between);
    const never = await inpage(Buffer.concat([source, Buffer.from('\nnever()\n  return 0\n')]), 'never', vm.stdout, between);
    console.log(`    ${name.padEnd(8)} ${String(plain.steps).padStart(13)} ${ms(vm.ms)} ${ms(plain.shown)} ${ms(plain.seen)} ${ms(plain.worker)}` +
      `  ${ratio(plain.shown, vm.ms).padStart(7)} ${ms(never.shown)} ${ms(never.seen)} ${ms(never.worker)}  ${ratio(never.shown, vm.ms).padStart(8)}`);
  }
  console.log('targets: page/vm <= 1.5, break/vm <= 2');
}

// Going back: a long program run in the page to its end, then the timeline moved to steps
// all over the run and Step back, Back instruction and Run back taken from some of them, each
// timed from the timeline's input (or the click) to the machine drawn there, as the page
// sees it; the snapshots held for it and their memory, as the worker reports them. The
// programs: bench/vm's loop (450 million instructions on the translated code) and sort, a
// program of two processes (the checked path alone), and one that changes all of memory
// (4 MB) over and over, every page of it new in every snapshot (the unused words of the
// stack, past the end of an array, which the machine leaves unchecked); and a short loop
// traced, where a jump runs the last 20000 steps before it again with the trace.
if (only === '' || only === 'back') {
  const JUMPS = 40;
  const cases = [
    ['loop', fs.readFileSync(path.join(srcdir, 'loop.src'))],
    ['sort', fs.readFileSync(path.join(srcdir, 'sort.src'))],
    ['processes', Buffer.from('syscall()\nrun(a)\n  syscall(14, a)\n\ncount[2]\n\nspin(k)\n  i = 0\n  while (i < 4000000)\n' +
      '    count[k] = count[k] + 1\n    i = i + 1\n\nmain()\n  run(spin(0))\n  run(spin(1))\n')],
    ['memory', Buffer.from('big[1]\n\nmain()\n  pass = 0\n  while (pass < 100)\n    i = 10000\n    while (i < 1040000)\n' +
      '      big[i] = big[i] + pass\n      i = i + 1\n    pass = pass + 1\n')],
    ['traced', Buffer.from('main()\n  i = 0\n  while (i < 300000)\n    i = i + 1\n'), true],
  ];
  console.log('');
  console.log(`Going back, after a run to the end: ${JUMPS} jumps of the timeline to steps all over the run, and Step back,`);
  console.log('Back instruction and Run back (no breakpoint: to the start) from some of them, from the input or click to the');
  console.log('machine drawn there (median and max); the snapshots held and their memory:');
  console.log('    program     instructions    run      jump: median      max   step back  back instr   run back  snapshots');
  for (const [name, source, traced] of cases) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(origin + '/' + hash(source));
    if (traced) await page.check('#trace');
    await page.waitForSelector('#machine-pane[data-status="paused"]').catch(async () => {
      throw new Error(`${name}: ${await page.textContent('#status')} ${await page.textContent('#machine-status')}`);
    });
    // timed: act in the page, then the time until the machine pane shows a new state.
    const timed = (act, arg) => page.evaluate(([act, arg]) => new Promise((done) => {
      const before = document.body.dataset.machine;
      const t0 = performance.now();
      new MutationObserver((_, o) => {
        if (document.body.dataset.machine === before || document.getElementById('machine-status').classList.contains('running')) return;
        o.disconnect();
        done(performance.now() - t0);
      }).observe(document.body, { attributes: true, attributeFilter: ['data-machine'] });
      if (act === 'to') {
        const t = document.getElementById('timeline');
        t.value = String(arg);
        t.dispatchEvent(new Event('input'));
      } else document.getElementById(act).click();
    }), [act, arg]);
    const run = await timed('run');
    const status = await page.textContent('#machine-status');
    if (!status.startsWith('ended')) throw new Error(`${name}: ${status}`);
    const steps = Number(await page.$eval('#timeline', (t) => t.max));
    const jumps = [];
    const back = { back: [], backinstr: [], backrun: [] };
    let x = 12345;
    for (let i = 0; i < JUMPS; i++) {
      x = (x * 1103515245 + 12345) % 2147483648;
      const k = Math.floor((x / 2147483648) * steps);
      jumps.push(await timed('to', k));
      if (Number(await page.$eval('#timeline', (t) => t.value)) !== k) throw new Error(`${name}: the jump to ${k} did not arrive`);
      if (i % 8 === 0) for (const how of Object.keys(back)) if (how !== 'backrun' || i === 0) back[how].push(await timed(how));
    }
    const snaps = await page.getAttribute('#machine-pane', 'data-snaps');
    const bytes = Number(await page.getAttribute('#machine-pane', 'data-snap-bytes'));
    const ms = (xs) => `${median(xs).toFixed(1)} ms`.padStart(10);
    console.log(`    ${name.padEnd(10)} ${String(steps).padStart(13)} ${(run / 1000).toFixed(2).padStart(6)} s ${ms(jumps)} ${`${Math.max(...jumps).toFixed(1)} ms`.padStart(10)}` +
      ` ${ms(back.back)} ${ms(back.backinstr)} ${ms(back.backrun)}  ${snaps}, ${(bytes / 2 ** 20).toFixed(1)} MB`);
    await context.close();
  }
  console.log('target: a jump within 100 ms, the snapshots within 256 MB');
}

// Stop: programs that run for ever, silent and printing, stopped after some time of
// running, from the click (the browser's event, which may wait before the page takes it in)
// to the stopped machine drawn, as the page times it (#machine-pane[data-shown-ms]), and as
// the driver sees it from its click.
if (only === '' || only === 'stop') {
  const STOPS = 10;
  const cases = [
    ['silent loop', 'main()\n  i = 0\n  while (1)\n    i = i + 1\n'],
    ['lines', 'main()\n  i = 0\n  while (1)\n    print(i, "\\n")\n    i = i + 1\n'],
    ['one line', 'main()\n  while (1)\n    print("x")\n'],
    ['processes', 'syscall()\nrun(a)\n  syscall(14, a)\n\nspin()\n  while (1)\n    print("y")\n\nmain()\n  run(spin())\n  run(spin())\n'],
    ['lines, traced', 'main()\n  i = 0\n  while (1)\n    print(i, "\\n")\n    i = i + 1\n', true],
  ];
  console.log('');
  console.log(`Stop after 0.3 to 3 s of running, ${STOPS} times each, from the click to the stopped machine drawn:`);
  console.log('    program         page                              driver');
  for (const [name, source, traced] of cases) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(origin + '/' + hash(Buffer.from(source)));
    await page.waitForSelector('#machine-pane[data-status="paused"]');
    if (traced) await page.check('#trace');
    const shown = [];
    const seen = [];
    for (let i = 0; i < STOPS; i++) {
      await page.click('#reset');
      await page.waitForFunction(() => !document.getElementById('machine-status').classList.contains('running'));
      await page.click('#run');
      await page.waitForTimeout(300 + (2700 * i) / (STOPS - 1));
      const before = await page.getAttribute('body', 'data-machine');
      const t0 = performance.now();
      await page.click('#stop');
      await page.waitForFunction((n) => document.body.dataset.machine !== n &&
        /^stopped/.test(document.getElementById('machine-status').textContent), before, { timeout: 60000 });
      seen.push(performance.now() - t0);
      shown.push(Number(await page.getAttribute('#machine-pane', 'data-shown-ms')));
    }
    console.log(`    ${name.padEnd(14)}  ${fmt(shown).padEnd(32)}  ${fmt(seen)}`);
    await context.close();
  }
  console.log('target: < 100 ms');
}
await browser.close();
server.close();
