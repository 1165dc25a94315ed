// The playground's speed in headless Chromium: how long the page takes to open (to its first
// compile shown), how long a compile of a 10000-byte source takes in the page, fresh module
// instances included, and how fast the page's machine runs the loop benchmark against the
// command line's stackvm. Prints medians and the spread.
// Usage: node web.mjs ROOT SITE SRCDIR STACKVM (SRCDIR: funcs.src, exprs.src, listing.src,
// loop.src and loop.obj)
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
const RUNS = 5; // of the loop benchmark, each way
const SIZE = 10000; // the longest source the compiler takes

const server = await serve(site, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const fmt = (xs) => `${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;

// base64url of the bytes, as the page keeps a source in its address.
const hash = (bytes) => '#src=' + Buffer.from(bytes).toString('base64url');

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

const cpu = (fs.readFileSync('/proc/cpuinfo', 'utf8').match(/model name\s*:\s*(.*)/) ?? [, '?'])[1];
console.log(`machine: ${cpu}, ${os.cpus().length} cores; headless Chromium ${browser.version()}, the page served from 127.0.0.1`);
console.log(`page open to its first compile shown: ${fmt(opens)} over ${OPENS} cold opens (target < 1000 ms)`);
console.log('');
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

// The machine: bench/vm/loop.src run in the page, from a click on Run on the ready machine
// (after an end, Run loads a fresh instance first) until the end is shown, and the worker's
// own time for the run; against stackvm on the same object file, as it runs by default and
// with a step limit that is never reached, which sends every instruction through the
// checked loop that the page's machine runs too.
{
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin + '/' + hash(fs.readFileSync(path.join(srcdir, 'loop.src'))));
  await page.waitForSelector('#machine-pane[data-status="paused"]');
  const shown = [];
  const worker = [];
  let status = '';
  for (let i = 0; i < RUNS + 1; i++) {
    const before = await page.getAttribute('body', 'data-machine');
    const t0 = performance.now();
    await page.click('#run');
    await page.waitForFunction((n) => document.body.dataset.machine !== n &&
      document.getElementById('machine-pane').dataset.status === 'ended', before, { timeout: 300000 });
    if (i === 0) continue;
    shown.push(performance.now() - t0);
    worker.push(Number(await page.getAttribute('#machine-pane', 'data-run-ms')));
    status = await page.textContent('#machine-status');
  }
  await context.close();
  const cli = (args) => {
    const ms = [];
    for (let i = 0; i < RUNS + 1; i++) {
      const t0 = performance.now();
      const r = spawnSync(stackvm, [...args, 'loop.obj'], { cwd: srcdir });
      if (r.status !== 0) throw new Error(`stackvm ${args}: status ${r.status}`);
      if (i > 0) ms.push(performance.now() - t0);
    }
    return ms;
  };
  const plain = cli([]);
  const checked = cli(['--max-steps', '1000000000000']);
  const steps = /([\d]+) steps/.exec(status)[1];
  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  console.log('');
  console.log(`machine on bench/vm/loop.src (${steps} instructions), ${RUNS} runs each after a warm-up run:`);
  console.log(`    page, Run to the end shown           ${fmt(shown)}`);
  console.log(`    page, the worker's run               ${fmt(worker)}`);
  console.log(`    stackvm                              ${fmt(plain)}   page/stackvm ${ratio(shown, plain)}`);
  console.log(`    stackvm --max-steps (checked loop)   ${fmt(checked)}   page/checked ${ratio(shown, checked)}`);
}
await browser.close();
server.close();
