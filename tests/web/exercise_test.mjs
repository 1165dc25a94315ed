// The page's exercise in headless Chromium: a link from `stackgrade --link` shows the
// exercise's text and none of its hidden cases, and Check gives each visible case the
// verdict, points, steps and report stackgrade gives the same submission; a failed case's
// row loads its input and runs the machine to its error.
// Usage: node exercise_test.mjs ROOT SITE STACKGRADE
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { opensite, closesite, newpage, settext, settled } from './inpage.mjs';

const [root, sitedir, stackgrade] = process.argv.slice(2).map((p) => path.resolve(p));
const stats = path.join(root, 'tests/grade/stats');
const casesfile = path.join(stats, 'stats.cases');
const submissions = fs.readdirSync(stats).filter((f) => f.endsWith('.src')).sort();

before(() => opensite(sitedir));
after(() => closesite());

const link = spawnSync(stackgrade, ['--link', casesfile]).stdout.toString().trim();

// graded: stackgrade's JSON report of one submission against the whole cases file.
function graded(name) {
  const r = spawnSync(stackgrade, ['--format', 'json', casesfile, path.join(stats, name)]);
  return JSON.parse(r.stdout.toString());
}

// checked: the page's Check on SOURCE: the status line and a row per case as it shows them.
async function checked(page, source) {
  await settext(page, source);
  const before = await page.$eval('#check-results', (e) => e.dataset.checked);
  await page.click('#checkcases');
  await page.waitForFunction((b) => document.getElementById('check-results').dataset.checked !== b, before, { timeout: 30000 });
  return page.evaluate(() => ({
    status: document.getElementById('check-status').textContent,
    rows: [...document.querySelectorAll('#check-results li')].map((li) => ({
      status: li.querySelector('.verdict')?.textContent, name: li.querySelector('.name')?.textContent,
      points: li.querySelector('.points')?.textContent, steps: li.querySelector('.steps')?.textContent,
      message: li.querySelector('pre')?.textContent ?? '',
    })),
  }));
}

test('the link carries the exercise and its visible cases alone', async () => {
  assert.match(link, /^#src=&ex=[A-Za-z0-9_-]+$/);
  const text = Buffer.from(link.split('&ex=')[1], 'base64url').toString();
  assert.ok(text.includes('=== three'), text);
  assert.ok(!text.includes('negative') && !text.includes('-5 3 0'), text);
  const page = await newpage(link);
  const report = graded('model.src');
  assert.equal(await page.$eval('#exercise-pane', (e) => e.hidden), false);
  assert.equal(await page.$eval('#exercise-text', (e) => e.textContent), report.exercise.join('\n'));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a link of no exercise shows no exercise pane', async () => {
  const page = await newpage('#src=' + Buffer.from('main()\n  print(1)\n').toString('base64url'));
  assert.equal(await page.$eval('#exercise-pane', (e) => e.hidden), true);
  await page.context().close();
});

test("Check gives every visible case stackgrade's verdict and report", async () => {
  const page = await newpage(link);
  for (const name of submissions) {
    const source = fs.readFileSync(path.join(stats, name), 'utf8');
    const shown = await checked(page, source);
    const sub = graded(name).submissions[0];
    const visible = sub.cases.filter((k) => !k.hidden);
    if (!sub.compiled) {
      assert.equal(shown.status, 'it does not compile: every case fails', name);
      assert.ok(shown.rows[0].message.includes(sub.compile_error.split('\n')[0].replace(name, 'prog.src')), `${name}: ${shown.rows[0].message}`);
      continue;
    }
    // The page's program is prog.src: the places in the reports name it.
    const want = visible.map((k) => ({
      status: k.status, name: k.name, points: `${k.points}/${k.max_points}`, steps: `${k.steps} ${k.steps === 1 ? 'step' : 'steps'}`,
      message: k.message.replace(/\n$/, '').replaceAll(name, 'prog.src'),
    }));
    assert.deepEqual(shown.rows, want, name);
    const score = visible.reduce((n, k) => n + k.points, 0), max = visible.reduce((n, k) => n + k.max_points, 0);
    const passed = visible.filter((k) => k.status === 'pass').length;
    assert.equal(shown.status, `${passed} of ${visible.length} cases passed: ${score} of ${max} points`, name);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a failed case's row loads its input and runs to its error", async () => {
  const page = await newpage(link);
  const shown = await checked(page, fs.readFileSync(path.join(stats, 'small.src'), 'utf8'));
  const k = shown.rows.findIndex((r) => r.name === 'long2');
  assert.equal(shown.rows[k].status, 'error');
  await settled(page, () => page.click(`#check-results li[data-case="${k}"]`));
  assert.equal(await page.$eval('#input', (e) => e.value), '1000 2000 3000 0\n');
  await page.waitForFunction(() => document.getElementById('machine-error').textContent.includes('division by zero'), null, { timeout: 30000 });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
