// The page's exercise in headless Chromium: a link from `stackgrade --link` shows the
// exercise's text and none of its hidden cases, and Check gives each visible case the
// verdict, points, steps and report stackgrade gives the same submission, a program that
// does not compile a row per case and the compiler's error; a failed case's row loads its
// input and runs the machine to its error, or to the step before the word that prints the
// first output that differs; a long Check leaves the page answering, fills its rows in as
// its cases end, and stops at Stop.
// Usage: node exercise_test.mjs ROOT SITE STACKGRADE
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { opensite, closesite, newpage, settext, settled, HANG_MS } from './inpage.mjs';

const [root, sitedir, stackgrade] = process.argv.slice(2).map((p) => path.resolve(p));
const stats = path.join(root, 'tests/grade/stats');
const casesfile = path.join(stats, 'stats.cases');
const submissions = fs.readdirSync(stats).filter((f) => f.endsWith('.src')).sort();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'exercise-'));

before(() => opensite(sitedir));
after(() => {
  fs.rmSync(work, { recursive: true, force: true });
  return closesite();
});

// linkof: the page's link to the exercise of a cases file, as stackgrade makes it.
const linkof = (file) => spawnSync(stackgrade, ['--link', file]).stdout.toString().trim();
const link = linkof(casesfile);
// exercisefile: a cases file of the test's own.
function exercisefile(name, text) {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
}

// graded: stackgrade's JSON report of one submission against the whole cases file.
function graded(name, cases = casesfile, dir = stats) {
  const r = spawnSync(stackgrade, ['--format', 'json', cases, path.join(dir, name)]);
  return JSON.parse(r.stdout.toString());
}

// shownrows: the status line and a row per case as the page shows them.
const shownrows = (page) => page.evaluate(() => ({
  status: document.getElementById('check-status').textContent,
  compile: document.getElementById('check-compile').hidden ? null : document.getElementById('check-compile').textContent,
  rows: [...document.querySelectorAll('#check-results li')].map((li) => ({
    status: li.querySelector('.verdict')?.textContent, name: li.querySelector('.name')?.textContent,
    points: li.querySelector('.points')?.textContent, steps: li.querySelector('.steps')?.textContent,
    message: li.querySelector('pre')?.textContent ?? '',
  })),
}));

// checked: the page's Check on SOURCE, once it has ended: what it shows.
async function checked(page, source) {
  await settext(page, source);
  const before = await page.$eval('#check-results', (e) => e.dataset.checked);
  await page.click('#checkcases');
  await page.waitForFunction((b) => document.getElementById('check-results').dataset.checked !== b, before, { timeout: HANG_MS });
  return shownrows(page);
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

// The stats exercise with each of its submissions; the talk exercise, whose cases give the
// machine a turn, a stack, a memory and a step limit of their own.
const turns = path.join(root, 'tests/grade/turns');
const exercises = [
  { cases: casesfile, dir: stats, names: submissions },
  { cases: path.join(turns, 'talk.cases'), dir: turns, names: ['talk.src'] },
];

test("Check gives every visible case stackgrade's verdict and report", async () => {
  for (const e of exercises) await checkall(e);
});

async function checkall({ cases, dir, names }) {
  const page = await newpage(linkof(cases));
  for (const name of names) {
    const source = fs.readFileSync(path.join(dir, name), 'utf8');
    const shown = await checked(page, source);
    const sub = graded(name, cases, dir).submissions[0];
    const visible = sub.cases.filter((k) => !k.hidden);
    // The page's program is prog.src: the places in the reports name it. A case that did
    // not run (a compile error, a case its group skipped) has no steps, as in the text.
    const want = visible.map((k) => ({
      status: k.status, name: k.name, points: `${k.points}/${k.max_points}`,
      steps: k.status === 'compile' || k.status === 'skip' ? undefined : `${k.steps} ${k.steps === 1 ? 'step' : 'steps'}`,
      message: k.message.replace(/\n$/, '').replaceAll(name, 'prog.src'),
    }));
    assert.deepEqual(shown.rows, want, name);
    if (!sub.compiled) {
      assert.ok(visible.every((k) => k.status === 'compile' && k.message === 'it does not compile\n'), name);
      assert.equal(shown.status, 'it does not compile: every case fails', name);
      assert.equal(shown.compile, sub.compile_error.replace(/\n$/, '').replaceAll(name, 'prog.src'), name);
      assert.match(shown.compile, /\nprog\.src:\d+:\d+: error: /, name);
      continue;
    }
    assert.equal(shown.compile, null, name);
    const score = visible.reduce((n, k) => n + k.points, 0), max = visible.reduce((n, k) => n + k.max_points, 0);
    const passed = visible.filter((k) => k.status === 'pass').length;
    assert.equal(shown.status, `${passed} of ${visible.length} cases passed: ${score} of ${max} points`, name);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
}

// rowof: the row of the case named NAME, once Check has shown it.
const rowof = (shown, name) => shown.rows.findIndex((r) => r.name === name);

// machineat: what the machine pane shows once it has paused on line LINE.
async function machineat(page, line) {
  await page.waitForFunction((l) => document.getElementById('machine-pane').dataset.busy === '0' &&
    document.getElementById('machine-status').textContent.startsWith(`paused: line ${l} `), line, { timeout: HANG_MS });
  return page.evaluate(() => ({
    status: document.getElementById('machine-status').textContent,
    output: document.getElementById('output').textContent,
    step: Number(document.getElementById('timeline').value),
    input: document.getElementById('input').value,
    limit: document.getElementById('limit').value,
    turn: document.getElementById('slice').value,
    note: document.getElementById('check-note').textContent,
  }));
}

test("a failed case's row loads its input and runs to its error", async () => {
  const page = await newpage(link);
  const shown = await checked(page, fs.readFileSync(path.join(stats, 'small.src'), 'utf8'));
  const k = rowof(shown, 'long2');
  assert.equal(shown.rows[k].status, 'error');
  await settled(page, () => page.click(`#check-results li[data-case="${k}"]`));
  assert.equal(await page.$eval('#input', (e) => e.value), '1000 2000 3000 0\n');
  await page.waitForFunction(() => document.getElementById('machine-error').textContent.includes('division by zero'), null, { timeout: HANG_MS });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// A case that runs out of steps: the machine stops at its limit, at the statement stackgrade
// names, with the same error line.
test("a case that runs out of steps runs to its limit, in the statement the report names", async () => {
  const neg = exercisefile('neg.cases', ['# loop', '', '=== neg  steps 5000', '--- input', '-1 0', '--- output', 'count 1', 'sum -1', 'mean -1', ''].join('\n'));
  const page = await newpage(linkof(neg));
  const shown = await checked(page, fs.readFileSync(path.join(stats, 'endless.src'), 'utf8'));
  assert.equal(shown.rows[0].status, 'limit');
  const said = shown.rows[0].message.split('\n');
  assert.match(said[1], /^stackvm: step limit reached at pc \d+$/);
  await page.click('#check-results li[data-case="0"]');
  await page.waitForFunction(() => document.getElementById('machine-pane').dataset.busy === '0' &&
    document.getElementById('machine-status').textContent.startsWith('failed'), null, { timeout: HANG_MS });
  assert.equal(await page.$eval('#machine-status', (e) => e.textContent), 'failed \u00b7 5000 steps');
  const error = (await page.$eval('#machine-error', (e) => e.textContent)).split('\n');
  assert.equal(error[0], said[1]);
  assert.equal(error[1], said[2]);
  assert.match(said[2], /^prog\.src:11:9: in main$/);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// A case's stack, which the page has no field for, is the machine's for the case's run, and
// the stack of every run again once the input is edited.
test("a case's row runs with the case's stack", async () => {
  const deep = exercisefile('deep.cases', ['# talk', 'compare exact', '', '=== deep  stack 3', '--- output', 'aaaaaaaaaaaabbbbbbbbbbbb', ''].join('\n'));
  const page = await newpage(linkof(deep));
  const shown = await checked(page, fs.readFileSync(path.join(root, 'tests/grade/turns/talk.src'), 'utf8'));
  assert.equal(shown.rows[0].status, 'error');
  assert.match(shown.rows[0].message, /^run-time error: stack overflow\n/);
  await page.click('#check-results li[data-case="0"]');
  await page.waitForFunction(() => document.getElementById('machine-error').textContent.includes('stack overflow'), null, { timeout: HANG_MS });
  assert.match(await page.$eval('#machine-status', (e) => e.textContent), /^failed \u00b7 20 steps/);
  await page.fill('#input', 'x');
  await settled(page, () => page.click('#run'));
  assert.equal(await page.$eval('#output', (e) => e.textContent), 'aaaaaaaaaaaabbbbbbbbbbbb\n');
  assert.equal(await page.$eval('#machine-error', (e) => e.textContent), '');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// A case failed by its output alone: the machine stops where the next word prints the first
// byte that is not the expected one, the output so far all as expected; one instruction on,
// that byte is there. The off-by-one's count, printed after a string by a word of its own;
// a letter of the second of two processes taking turns of 7 instructions, the case's turn.
test("a case failed on its output runs to the step before the first output that differs", async () => {
  const talk = exercisefile('talk.cases', [
    '# talk: two processes take turns', 'compare exact', '',
    '=== turn7  turn 7', '--- output', 'aaabababaaab', '',
  ].join('\n'));
  const runs = [
    { link, source: path.join(stats, 'offbyone.src'), name: 'three', line: 14, input: '3 4 5 0\n', turn: '', before: 'count ', after: 'count 2' },
    { link: linkof(talk), source: path.join(root, 'tests/grade/turns/talk.src'), name: 'turn7', line: 14, input: '', turn: '7', before: 'aaabababa', after: 'aaabababab' },
  ];
  for (const r of runs) {
    const page = await newpage(r.link);
    const shown = await checked(page, fs.readFileSync(r.source, 'utf8'));
    const k = rowof(shown, r.name);
    assert.equal(shown.rows[k].status, 'fail', r.name);
    await page.click(`#check-results li[data-case="${k}"]`);
    const at = await machineat(page, r.line);
    assert.equal(at.output, r.before, r.name);
    assert.equal(at.input, r.input, r.name);
    assert.equal(at.turn, r.turn, r.name);
    assert.ok(at.step > 0, `${r.name}: ${at.status}`);
    assert.ok(at.status.endsWith(` \u00b7 ${at.step} steps`), `${r.name}: ${at.status}`);
    assert.ok(at.note.includes(`step ${at.step},`), `${r.name}: ${at.note}`);
    await settled(page, () => page.click('#instr'));
    assert.equal(await page.$eval('#output', (e) => e.textContent), r.after, r.name);
    assert.equal(await page.$eval('#timeline', (e) => Number(e.value)), at.step + 1, r.name);
    // Edited since the check, the program runs on to its end from the row, taken by the keys.
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n// edited');
    await page.focus(`#check-results li[data-case="${k}"]`);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('machine-pane').dataset.busy === '0' &&
      document.getElementById('machine-status').textContent.startsWith('ended'), null, { timeout: HANG_MS });
    assert.match(await page.$eval('#check-note', (e) => e.textContent), /has changed since the check/, r.name);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

// A Check whose second case has a step limit it never reaches the end of: the first case's
// row is filled in while the second's waits, the editor takes what is typed meanwhile, and
// Stop ends it with the row it has; a Check after it runs afresh.
test('a long Check leaves the page answering, and Stop ends it', async () => {
  const file = exercisefile('long.cases', [
    '# long: read numbers up to a 0 and print their count, sum and mean', '',
    '=== quick', '--- input', '3 4 5 0', '--- output', 'count 3', 'sum 12', 'mean 4', '',
    '=== forever  steps 1000000000000', '--- input', '-1 0', '--- output', 'count 1', 'sum -1', 'mean -1', '',
  ].join('\n'));
  const page = await newpage(linkof(file));
  await settext(page, fs.readFileSync(path.join(stats, 'endless.src'), 'utf8'));
  await page.click('#checkcases');
  await page.waitForFunction(() => document.getElementById('check-status').textContent === 'checking\u2026 1 of 2 cases', null, { timeout: HANG_MS });
  let shown = await shownrows(page);
  assert.deepEqual(shown.rows.map((r) => [r.status, r.name]), [['pass', 'quick'], ['\u2026', 'forever']]);
  // Typed while the second case runs: the editor shows it.
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('// typed meanwhile');
  await page.waitForFunction(() => document.querySelector('.cm-content').textContent.includes('// typed meanwhile'), null, { timeout: HANG_MS });
  assert.equal(await page.$eval('#check-status', (e) => e.textContent), 'checking\u2026 1 of 2 cases');
  assert.equal(await page.$eval('#checkstop', (e) => e.disabled), false);
  await page.click('#checkstop');
  await page.waitForFunction(() => document.getElementById('check-status').textContent.startsWith('stopped'), null, { timeout: HANG_MS });
  shown = await shownrows(page);
  assert.equal(shown.status, 'stopped: 1 of 2 cases checked');
  assert.deepEqual(shown.rows.map((r) => [r.status, r.name]), [['pass', 'quick'], ['\u2026', 'forever']]);
  assert.equal(await page.$eval('#checkstop', (e) => e.disabled), true);
  // The model ends at once on the same input: both pass, in a Check of a new worker.
  const model = graded('model.src', file);
  assert.equal(model.submissions[0].score, 2);
  shown = await checked(page, fs.readFileSync(path.join(stats, 'model.src'), 'utf8'));
  assert.equal(shown.status, '2 of 2 cases passed: 2 of 2 points');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
