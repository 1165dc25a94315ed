// Going back in the page, in headless Chromium, on a few hundred generated programs and the
// run programs, each with its input: put in the page as a learner would (pasted into the
// editor with the input typed beside it, or opened by a link that holds both, some with
// breakpoints and a step to go to), then run forward by Step instruction, Step, Step over,
// Step out and Run to breakpoints set in the listing, every pane read at each stop, and on
// by a Run to a later step or the end. Then every stop is reached again by the timeline, in
// an order of its own, and by Step back, Back instruction and Run back wherever they land on
// one, and forward again from there: every pane, and the hash of memory, must be what it
// was going forward. Some programs are traced, some start processes, with turns of their
// own, some read their input, some end at a step limit.
// Usage: node goback_page_test.mjs ROOT SITE COMPILE GENDIR [COUNT [SEED]]
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { opensite, closesite, newpage, settext, settled, panes, stepnow, totimeline, compiled } from './inpage.mjs';
import { random, compileobj, runprograms } from './vmnode.mjs';

const [root, sitedir, compilebin, gendirbin] = process.argv.slice(2).map((p) => path.resolve(p));
const COUNT = Number(process.argv[6] ?? 200);
const SEED = process.argv[7] ?? '20';
const PAGES = 6; // pages driven side by side, each with its own worker
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gobackpage-'));

before(() => opensite(sitedir));
after(async () => {
  await closesite();
  fs.rmSync(work, { recursive: true, force: true });
});

// programs: COUNT generated programs of a few functions that compile and keep every address
// inside what it was made from (gendir --within: the page checks addresses, and runs them as
// they would run unchecked), then every run program that compiles, each as { name, source,
// input, ncode }.
function programs() {
  const list = [];
  const take = (name, source, input) => {
    const obj = compileobj(compilebin, work, source);
    if (obj) list.push({ name, source, input, ncode: Number(obj.toString('latin1').split(/\s+/)[2]) });
  };
  const gen = path.join(work, 'gen');
  fs.mkdirSync(gen);
  const g = spawnSync(gendirbin, [gen, '--seed', SEED, '--count', String(COUNT * 3), '--sources', '100', '--within']);
  assert.equal(g.status, 0, 'gendir');
  for (const f of fs.readdirSync(gen).filter((f) => f.endsWith('.src')).sort()) {
    if (list.length === COUNT) break;
    // The smaller ones: the panes of a large program take the page long to draw.
    if (fs.statSync(path.join(gen, f)).size > 2500) continue;
    take(`generated ${f} (seed ${SEED})`, fs.readFileSync(path.join(gen, f), 'latin1'), fs.readFileSync(path.join(gen, f.replace(/src$/, 'in')), 'latin1'));
  }
  assert.equal(list.length, COUNT, 'generated programs that compile');
  for (const r of runprograms(root)) take(r.name, r.source, r.input);
  return list;
}

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64url');
const ended = (seen) => /^(ended|failed)/.test(seen.panes.status);
const atbreak = (seen) => seen.panes.status.startsWith('at a breakpoint');
const pcof = (seen) => Number(/ pc (\d+) /.exec(seen.panes.status)?.[1] ?? -1);

// The buttons' keys, which work wherever the focus is.
const KEYS = { run: 'F8', step: 'F11', over: 'F10', out: 'Shift+F11', instr: 'F7', back: 'Shift+F9', backinstr: 'Shift+F7', backrun: 'Shift+F8' };
// press: the button how, clicked or (mostly, as it is quicker) its key pressed, and the
// machine's report waited for.
// page.acts: what was asked of the page, for a failure's message.
const press = (page, how, click) => {
  page.acts.push(how);
  return settled(page, () => (click ? page.click(`#${how}`) : page.keyboard.press(KEYS[how])));
};
const jumpto = (page, k) => {
  page.acts.push(`timeline ${k}`);
  return totimeline(page, k);
};

// linked: the program opened by a link in the page's tab, as a learner follows one; with a
// step, once the machine has gone there.
async function linked(page, hash, step) {
  const before = Number(await page.evaluate(() => document.body.dataset.machine));
  await compiled(page, () => page.evaluate((h) => { location.hash = h; }, hash));
  await page.waitForFunction(([n, k]) => Number(document.body.dataset.machine) >= n + (k ? 2 : 1) &&
    document.getElementById('stop').disabled, [before, step], { timeout: 60000 });
}

// check: one program through the page, its plan drawn from n. Returns what it covered.
async function check(page, p, n) {
  const rnd = random(n * 7 + 1);
  const what = `${p.name} (plan ${n})`;
  const procs = /^run\(/m.test(p.source);
  const traced = rnd(8) === 0;
  // A step limit on every run: a process started at any address may loop for ever.
  const limit = traced ? 500 + rnd(3000) : rnd(6) === 0 ? 1 + rnd(20000) : 1000000;
  const turn = procs && rnd(3) ? String([1, 2, 3, 7, 40][rnd(5)]) : '';
  const words = rnd(3) === 0 ? [...new Set(Array.from({ length: 1 + rnd(2) }, () => 3 + rnd(Math.max(1, p.ncode - 2))))] : [];
  const bylink = rnd(3) === 0;
  const step = bylink && rnd(2) ? 1 + rnd(2000) : 0;
  page.acts = [`open by ${bylink ? 'link' : 'paste'}${step ? ` to step ${step}` : ''}`];
  if ((await page.inputValue('#limit')) !== String(limit)) await page.fill('#limit', String(limit));
  if ((await page.isChecked('#trace')) !== traced) await page.setChecked('#trace', traced);
  if (bylink) {
    const hash = '#src=' + b64(p.source) + (p.input && '&in=' + b64(p.input)) + (words.length ? '&words=' + words.join(',') : '') +
      (turn && '&turn=' + turn) + (step ? '&step=' + step : '');
    await linked(page, hash, step);
  } else {
    await settext(page, p.source);
    // A moment after the edit the header offers the program among the kept ones, the first
    // time moving the buttons: the click waits for that.
    await page.waitForSelector('#kept:not([hidden])');
    if ((await page.inputValue('#input')) !== p.input) await page.fill('#input', p.input);
    if ((await page.inputValue('#slice')) !== turn) await page.fill('#slice', turn);
    await settled(page, () => page.click('#compile'));
    for (const a of words) await page.click(`#listing .line[data-addr="${a}"] >> nth=0`);
    await page.mouse.move(0, 0);
  }
  const seen = [];
  let most = 0; // the most processes the table showed
  const note = async (how) => {
    const [steps, shown, rows] = await Promise.all([stepnow(page), panes(page), page.$$eval('#procs tr', (trs) => trs.length - 1)]);
    seen.push({ how, steps, panes: shown });
    most = Math.max(most, rows);
  };
  await note(step ? 'link' : 'start');
  const kinds = words.length ? ['instr', 'instr', 'step', 'step', 'step', 'over', 'out', 'run', 'run'] : ['instr', 'instr', 'step', 'step', 'step', 'over', 'out'];
  const plan = Array.from({ length: 2 + rnd(4) }, () => kinds[rnd(kinds.length)]);
  for (const how of plan) {
    if (ended(seen.at(-1))) break;
    await press(page, how, rnd(4) === 0);
    await note(how);
  }
  // On to a later step: the next breakpoint, the step limit or the end.
  if (!ended(seen.at(-1))) {
    await press(page, 'run', rnd(4) === 0);
    await note('run');
  }
  const last = seen.at(-1);
  assert.equal(await page.$eval('#timeline', (t) => Number(t.max)), last.steps, `${what}: the timeline spans the run`);
  const cover = { procs: most > 1, input: /syscall\([34]\)/.test(p.source) && p.input !== '', traced, link: bylink, ended: ended(last), backs: 0 };

  // Back to every stop by the timeline, in an order of its own, and to the last.
  const order = seen.map((s, i) => [rnd(1000), i]).sort((a, b) => a[0] - b[0]).map(([, i]) => seen[i]);
  for (const want of [...order, last]) {
    if (want.steps === (await stepnow(page))) continue;
    await jumpto(page, want.steps);
    assert.deepEqual(await panes(page), want.panes, `${what}: back to step ${want.steps} (${want.how}) by the timeline`);
  }
  // Step back from a Step that began where a Step, Step over or a breakpoint stopped (or at
  // the start), Back instruction from each Step instruction, Run back from a run from one
  // breakpoint to the next (or from the start); then forward again as it went.
  for (let i = seen.length - 1; i > 0 && cover.backs < 2; i--) {
    const [from, to] = [seen[i - 1], seen[i]];
    const flagged = ['start', 'step', 'over'].includes(from.how) || atbreak(from);
    let back = null;
    if (to.how === 'instr') back = 'backinstr';
    else if (to.how === 'step' && flagged) back = 'back';
    else if (to.how === 'run' && atbreak(to) && (from.how === 'start' || words.includes(pcof(from)))) back = 'backrun';
    if (!back) continue;
    if (to.steps !== (await stepnow(page))) await jumpto(page, to.steps);
    await press(page, back, i % 2);
    assert.deepEqual(await panes(page), from.panes, `${what}: ${back} from step ${to.steps} (${to.how})`);
    await press(page, to.how, i % 2 === 0);
    assert.deepEqual(await panes(page), to.panes, `${what}: ${to.how} again to step ${to.steps}`);
    cover.backs++;
  }
  return cover;
}

test('every pane at a step reached again is what it was going forward, in generated programs', async () => {
  const list = programs();
  const pages = await Promise.all(Array.from({ length: PAGES }, () => newpage()));
  const covered = [];
  let next = 0;
  await Promise.all(pages.map(async (page) => {
    while (next < list.length) {
      const n = next++;
      const t0 = Date.now();
      try {
        covered.push(await check(page, list[n], n));
      } catch (e) {
        if (!e.message.startsWith(list[n].name)) e.message = `${list[n].name} (plan ${n}): ${e.message}`;
        const status = await page.textContent('#machine-status').catch(() => '');
        // What the page shows of its compile, for a failure that comes of one not drawn.
        const shown = await page.evaluate(() => {
          const lines = document.querySelectorAll('#listing .line');
          return `compile ${document.body.dataset.compiled}, header "${document.getElementById('status').textContent}", ` +
            `listing ${lines.length} lines to address ${lines[lines.length - 1]?.dataset.addr}`;
        }).catch(() => '');
        e.message += `\n(asked: ${page.acts.join(', ')}; the status: ${status}; ${shown}; page errors: ${JSON.stringify(page.errors)})`;
        throw e;
      }
      if (process.env.GOBACK_TIMES) console.log(`${Date.now() - t0} ms ${list[n].source.length} bytes ${list[n].name}`);
    }
    assert.deepEqual(page.errors, []);
  }));
  const count = (k) => covered.filter((c) => c[k]).length;
  const backs = covered.reduce((t, c) => t + c.backs, 0);
  const seen = `${covered.length} programs: processes ${count('procs')}, input ${count('input')}, traced ${count('traced')}, ` +
    `by link ${count('link')}, to the end ${count('ended')}, steps back ${backs}`;
  console.log(seen);
  assert.ok(count('procs') >= 30 && count('input') >= 20 && count('traced') >= 15 && count('link') >= 40 &&
    count('ended') >= 100 && backs >= 150, seen);
});
