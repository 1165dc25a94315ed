// The one-file playground (web/offline.mjs) in Debian's stock Firefox, headless, driven over
// WebDriver BiDi by puppeteer-core (Playwright drives only its own Firefox build): opened from
// a file's address with every proxied address dead, each example compiles to the command
// line's listing and runs to its expected output, and the machine steps and goes back.
// Usage: node offline_firefox_test.mjs ROOT SITE COMPILE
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
const puppeteer = require('puppeteer-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'offline-firefox-'));
const file = path.join(work, 'playground.html');
const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).sort().map((f) => f.slice(0, -4));

let browser, page;
const asked = []; // every address the page asked for
const errors = [];
before(async () => {
  execFileSync('node', [path.join(root, 'web', 'offline.mjs'), sitedir, file], { stdio: 'ignore' });
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    // The network off: every address goes through a proxy that nothing answers on.
    extraPrefsFirefox: {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1',
      'network.proxy.http_port': 9,
      'network.proxy.ssl': '127.0.0.1',
      'network.proxy.ssl_port': 9,
      'network.proxy.no_proxies_on': '',
      'network.proxy.allow_hijacking_localhost': true,
    },
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1500, height: 950 });
  page.on('request', (r) => asked.push(r.url()));
  page.on('pageerror', (e) => errors.push(e.message));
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

const text = (sel) => page.$eval(sel, (e) => e.textContent);

async function settled(act) {
  const before = await page.evaluate(() => document.body.dataset.machine);
  await act();
  await page.waitForFunction((n) => document.body.dataset.machine !== n &&
    !document.getElementById('machine-status').classList.contains('running'), { timeout: HANG_MS }, before);
}

test('in Firefox every example compiles and runs from the file as on the command line', async () => {
  for (const name of examples) {
    const at = (ext) => path.join(root, 'examples', name + ext);
    const before = await page.evaluate(() => document.body.dataset.compiled);
    await settled(() => page.click(`#examples button[data-example="${name}"]`));
    await page.waitForFunction((n) => document.body.dataset.compiled !== n, {}, before);
    assert.equal(await text('#listing'), listing(fs.readFileSync(at('.src'))), `${name}: listing`);
    const input = fs.existsSync(at('.input')) ? fs.readFileSync(at('.input'), 'utf8') : '';
    await page.$eval('#input', (e, v) => {
      e.value = v;
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }, input);
    await settled(() => page.click('#run'));
    assert.equal(await text('#output'), fs.readFileSync(at('.expected'), 'utf8'), `${name}: output`);
    assert.match(await text('#machine-status'), /^ended/, name);
  }
  assert.deepEqual(errors, []);
});

test('in Firefox the machine steps from the file, and goes back to where it stood', async () => {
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
  assert.deepEqual(errors, []);
});

test('in Firefox the file asks for nothing outside itself', () => {
  // Firefox reports the page's own loads (its fonts from data: addresses), not the navigation.
  assert.ok(asked.length > 0, 'no request seen');
  assert.deepEqual(asked.filter((u) => !/^(file|blob|data):/.test(u)), []);
});
