// The one-file playground (web/offline.mjs) in headless Chromium, opened from a file's
// address with the network off: every example compiles to the command line's listing and
// runs to its expected output, and the machine steps and goes back; an embed opens from it.
// Usage: node offline_test.mjs ROOT SITE COMPILE
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { HANG_MS } from './inpage.mjs';

const [root, sitedir, compilebin] = process.argv.slice(2).map((p) => path.resolve(p));
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'offline-'));
const file = path.join(work, 'playground.html');
const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).sort().map((f) => f.slice(0, -4));

let browser, page;
const asked = []; // every address the page asked for
before(async () => {
  execFileSync('node', [path.join(root, 'web', 'offline.mjs'), sitedir, file], { stdio: 'ignore' });
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const context = await browser.newContext({ offline: true, viewport: { width: 1500, height: 950 } });
  context.on('request', (r) => asked.push(r.url()));
  // Nothing but the file itself and what it makes in the browser.
  await context.route('**/*', (r) => (/^(file|blob|data):/.test(r.request().url()) ? r.continue() : r.abort()));
  page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(pathToFileURL(file).href);
  await page.waitForSelector('body[data-ready]', { timeout: HANG_MS });
});
after(async () => {
  await browser?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The listing part of compile's console output for SOURCE: from its first numbered line.
function listing(source) {
  const dir = fs.mkdtempSync(path.join(work, 'n-'));
  fs.writeFileSync(path.join(dir, 'prog.src'), source);
  const out = spawnSync(compilebin, ['prog.src'], { cwd: dir }).stdout.toString();
  return out.slice(out.search(/^\d+ /m));
}

async function settled(act) {
  const before = await page.evaluate(() => document.body.dataset.machine);
  await act();
  await page.waitForFunction((n) => document.body.dataset.machine !== n &&
    !document.getElementById('machine-status').classList.contains('running'), before, { timeout: 60000 });
}

test('every example compiles and runs from the file as on the command line', async () => {
  for (const name of examples) {
    const at = (ext) => path.join(root, 'examples', name + ext);
    const before = await page.evaluate(() => document.body.dataset.compiled);
    await settled(() => page.click(`#examples button[data-example="${name}"]`));
    await page.waitForFunction((n) => document.body.dataset.compiled !== n, before);
    assert.equal(await page.textContent('#listing'), listing(fs.readFileSync(at('.src'))), `${name}: listing`);
    await page.fill('#input', fs.existsSync(at('.input')) ? fs.readFileSync(at('.input'), 'utf8') : '');
    await settled(() => page.click('#run'));
    assert.equal(await page.textContent('#output'), fs.readFileSync(at('.expected'), 'utf8'), `${name}: output`);
    assert.match(await page.textContent('#machine-status'), /^ended/, name);
  }
  assert.deepEqual(page.errors, []);
});

test('from the file the machine steps, and goes back to where it stood', async () => {
  await settled(() => page.click('#examples button[data-example="factorial"]'));
  const shown = () => page.evaluate(() => ['machine-status', 'stack', 'output'].map((id) => document.getElementById(id).textContent));
  const seen = [await shown()];
  for (let i = 0; i < 4; i++) {
    await settled(() => page.click('#step'));
    seen.push(await shown());
  }
  assert.match(seen.at(-1)[0], /^paused: line \d+/);
  for (let i = seen.length - 2; i >= 0; i--) {
    await settled(() => page.click('#back'));
    assert.deepEqual(await shown(), seen[i], `back to step ${i}`);
  }
  assert.deepEqual(page.errors, []);
});

// The exercise's Check runs in a worker of its own, which the file starts from a blob too,
// with the compiler and the grader inside it.
test('from the file an exercise is checked', async () => {
  const cases = '# twice: print the number it reads, twice as much\n\n=== six\n--- input\n3\n--- output\n6\n\n=== none\n--- input\n0\n--- output\n0\n';
  const source = 'syscall()\n\nmain()\n  print(syscall(3) * 3, "\\n")\n';
  const b64 = (t) => Buffer.from(t).toString('base64url');
  const mine = await page.context().newPage();
  mine.errors = [];
  mine.on('pageerror', (e) => mine.errors.push(e.message));
  await mine.goto(`${pathToFileURL(file).href}#src=${b64(source)}&ex=${b64(cases)}`);
  await mine.waitForSelector('body[data-ready]', { timeout: HANG_MS });
  await mine.click('#checkcases');
  await mine.waitForSelector('#check-results[data-checked]', { state: 'attached', timeout: 60000 });
  assert.equal(await mine.textContent('#check-status'), '1 of 2 cases passed: 1 of 2 points');
  assert.deepEqual(await mine.$$eval('#check-results .verdict', (v) => v.map((e) => e.textContent)), ['fail', 'pass']);
  assert.deepEqual(mine.errors, []);
  await mine.close();
});

test('from the file an embed shows its panes alone, and runs on open', async () => {
  const embed = await page.context().newPage();
  const errors = [];
  embed.on('pageerror', (e) => errors.push(e.message));
  const source = fs.readFileSync(path.join(root, 'examples', 'hello.src'));
  await embed.goto(`${pathToFileURL(file).href}?embed&view=source,output&run#src=${source.toString('base64url')}`);
  await embed.waitForFunction(() => /^ended/.test(document.getElementById('machine-status').textContent), null, { timeout: 30000 });
  assert.equal(await embed.textContent('#output'), fs.readFileSync(path.join(root, 'examples', 'hello.expected'), 'utf8'));
  assert.equal(await embed.isVisible('header'), false);
  assert.equal(await embed.isVisible('#trees-pane'), false);
  assert.equal(await embed.isVisible('#stack'), false);
  assert.deepEqual(errors, []);
  await embed.close();
});

test('the file asks for nothing outside itself', () => {
  assert.ok(asked.includes(pathToFileURL(file).href), String(asked));
  assert.deepEqual(asked.filter((u) => !/^(file|blob|data):/.test(u)), []);
});
