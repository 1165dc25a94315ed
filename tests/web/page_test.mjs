// The playground in headless Chromium, used as a person would: click an example, type,
// press Ctrl-Enter, read the panes. What the page shows is compared with the bytes of the
// command-line compile (and tokdump, for the layout pane) on the same source, and what its
// machine does with what stackvm does on the same object file.
// Usage: node page_test.mjs ROOT SITE COMPILE TOKDUMP STACKVM
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [root, site, compilebin, tokdumpbin, stackvmbin] = process.argv.slice(2).map((p) => path.resolve(p));
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');
const { serve } = await import(path.join(root, 'web', 'serve.mjs'));

const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).sort()
  .map((f) => f.slice(0, -4));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'webtest-'));

let server, browser, origin;
const requests = []; // every address any page of the tests asked for
before(async () => {
  server = await serve(site, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});
after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// native: the command-line compile of SOURCE: status, console bytes, object file or null.
function native(source) {
  const dir = fs.mkdtempSync(path.join(work, 'n-'));
  fs.writeFileSync(path.join(dir, 'prog.src'), source);
  const r = spawnSync(compilebin, ['prog.src'], { cwd: dir });
  const obj = path.join(dir, 'prog.obj');
  return { status: r.status, stdout: r.stdout.toString(), object: fs.existsSync(obj) ? fs.readFileSync(obj) : null };
}

// nativediags: what compile -W prints on standard error for SOURCE, as the page lists it: a
// row "LINE:COL KIND: TEXT" per diagnostic (notes in place), and the text under the carets of
// each that has them (empty for a place between two characters).
function nativediags(source) {
  const dir = fs.mkdtempSync(path.join(work, 'w-'));
  fs.writeFileSync(path.join(dir, 'prog.src'), source);
  const rows = spawnSync(compilebin, ['prog.src', '-W'], { cwd: dir }).stderr.toString().split('\n');
  const list = [], spans = [];
  for (let i = 0; i < rows.length; i++) {
    const m = /^prog\.src:(\d+):(\d+): (\w+): (.*)$/.exec(rows[i]);
    if (!m) continue;
    list.push(`${m[1]}:${m[2]} ${m[3]}: ${m[4]}`);
    const shown = rows[i + 1].slice(4), carets = rows[i + 2].slice(4);
    spans.push({ kind: m[3], text: shown.slice(carets.indexOf('^'), carets.lastIndexOf('^') + 1) });
    i += 2;
  }
  return { list, spans };
}

// machine: stackvm with ARGS on the object file OBJECT (bytes), INPUT as its input: status,
// standard output and standard error, as text.
function machine(object, args = [], input = '') {
  const dir = fs.mkdtempSync(path.join(work, 'm-'));
  fs.writeFileSync(path.join(dir, 'prog.obj'), object);
  const r = spawnSync(stackvmbin, [...args, 'prog.obj'], { cwd: dir, input, maxBuffer: 1 << 28 });
  return { status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString() };
}

// sections: a clean run's console output cut where its parts begin: names until the first
// tree, trees (one a line, "(" or empty) until the first listing line (a digit).
function sections(stdout) {
  const lines = stdout.split('\n').slice(0, -1).map((l) => l + '\n');
  let i = 0;
  const take = (ok) => { let s = ''; for (; i < lines.length && ok(lines[i]); i++) s += lines[i]; return s; };
  const names = take((l) => l[0] !== '(' && l !== '\n');
  const trees = take((l) => l[0] === '(' || l === '\n');
  const listing = take(() => true);
  return { names, trees, listing };
}

// dumpatoms: the labels of a tree dump's nodes in the order printed: a parenthesised node
// by its operator, then its children; an atom by its text.
function dumpatoms(line) {
  const labels = [];
  for (let i = 0; i < line.length; ) {
    if (line[i] === '(' || line[i] === ')') { i++; continue; }
    const end = line[i] === '"' ? line.indexOf('"', i + 1) + 1 : line.indexOf(' ', i);
    labels.push(line.slice(i, end));
    i = end + 1;
  }
  return labels;
}

async function newpage(hash = '') {
  const context = await browser.newContext({ viewport: { width: 1500, height: 950 }, acceptDownloads: true });
  context.on('request', (r) => requests.push(r.url()));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(origin + '/' + hash);
  await page.waitForSelector('body[data-ready]', { timeout: 20000 });
  page.errors = errors;
  return page;
}

// compiled: runs act (a click or a key) and waits until the page has shown a new compile.
async function compiled(page, act) {
  const before = await page.evaluate(() => document.body.dataset.compiled);
  await act();
  await page.waitForFunction((n) => document.body.dataset.compiled !== n, before, { timeout: 20000 });
}

// settext: replaces the editor's text as a paste would, with no indentation added.
async function settext(page, text) {
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

// settled: runs act and waits until the machine pane has shown a new report and no run or
// step it asked for is still going.
async function settled(page, act, timeout = 60000) {
  const before = await page.evaluate(() => document.body.dataset.machine);
  await act();
  await page.waitForFunction((n) => document.body.dataset.machine !== n &&
    !document.getElementById('machine-status').classList.contains('running'), before, { timeout });
}

// current: the running process's row of the processes table, as the page shows it.
async function current(page) {
  const cells = await page.$$eval('#procs tr.cur td', (tds) => tds.map((td) => td.textContent));
  const [number, state, pc, depth, calls] = cells;
  return { number: Number(number.replace('\u25b6', '')), state, pc: Number(pc), depth: Number(depth), calls: Number(calls) };
}

// stackrows: the words of the stack table, top first, as [addr, value, offset, local, in
// the current frame].
const stackrows = (page) => page.$$eval('#stack tr', (trs) => trs.filter((tr) => tr.cells.length === 4 && tr.cells[0].tagName === 'TD')
  .map((tr) => [...[...tr.cells].map((c) => c.textContent.replace('\u25b6 ', '')), tr.classList.contains('cur')]));

const editortext = (page) => page.$$eval('.cm-content .cm-line', (ls) => ls.map((l) => l.textContent).join('\n'));
const text = (page, sel) => page.textContent(sel);

test('every example compiles in the page to the command line bytes', async () => {
  const page = await newpage();
  for (const name of examples) {
    const source = fs.readFileSync(path.join(root, 'examples', name + '.src'));
    const want = native(source);
    assert.equal(want.status, 0, `${name}: native compile failed`);
    const parts = sections(want.stdout);
    assert.equal(parts.names + parts.trees + parts.listing, want.stdout);
    await compiled(page, () => page.click(`#examples button[data-example="${name}"]`));
    assert.equal(await editortext(page), source.toString(), `${name}: editor`);
    assert.equal(await text(page, '#names'), parts.names, `${name}: function names`);
    const dumps = await page.$$eval('#trees .tree pre.dump', (ps) => ps.map((p) => p.textContent + '\n'));
    assert.equal(dumps.join(''), parts.trees, `${name}: tree dump`);
    assert.equal(await text(page, '#listing'), parts.listing, `${name}: listing`);
    assert.equal(await text(page, '#object'), want.object.toString(), `${name}: object file shown`);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.deepEqual(fs.readFileSync(await download.path()), want.object, `${name}: object file saved`);
    assert.equal(await page.isHidden('#error'), true, `${name}: no error shown`);
    assert.equal(await page.isHidden('#diagnostics'), true, `${name}: no diagnostic listed`);
    assert.equal(await page.$$eval('.cm-lintRange, .cm-lintPoint, .cm-lint-marker', (e) => e.length), 0, `${name}: no diagnostic in the editor`);

    // One box per node of the dump, labelled as the dump names it, in the dump's order,
    // and an edge to every node but the root.
    const pictures = await page.$$eval('#trees .tree', (ts) => ts.map((t) => ({
      labels: [...t.querySelectorAll('svg .node')].map((n) => n.querySelector('title').textContent),
      edges: t.querySelectorAll('svg .edge').length,
    })));
    const lines = parts.trees.split('\n').slice(0, -1);
    assert.equal(pictures.length, lines.length);
    lines.forEach((line, i) => {
      assert.deepEqual(pictures[i].labels, dumpatoms(line), `${name}: boxes of tree ${i + 1}`);
      assert.equal(pictures[i].edges, Math.max(0, pictures[i].labels.length - 1), `${name}: edges of tree ${i + 1}`);
    });

    // The layout pane holds the stream the parser reads, up to its end.
    const stream = await page.$$eval('#layout .tok', (ts) => ts.map((t) => t.textContent).join(' '));
    const tokdump = execFileSync(tokdumpbin, [path.join(root, 'examples', name + '.src')]).toString();
    assert.equal(stream + '\n', tokdump, `${name}: layout tokens`);
  }
  assert.deepEqual(page.errors, []);
});

test('the layout pane tells inserted tokens from written ones, line by line', async () => {
  const page = await newpage();
  // A string counts on the line it ends on, as the layout rule sees it: the line changed
  // with it, so a brace goes in front of it.
  const source = 'main()\n  x = 1; y = 2\n  print("a\nb", x)\n';
  await settext(page, source);
  await compiled(page, () => page.click('#compile'));
  const rows = await page.$$eval('#layout .row', (trs) => trs.map((tr) => [
    tr.querySelector('.ln').textContent,
    [...tr.querySelectorAll('.tok')].map((t) => t.textContent + (t.classList.contains('ins') ? '*' : '')).join(' '),
  ]));
  assert.deepEqual(rows, [
    ['1', 'main ( )'],
    ['2', '{* x = 1 ; y = 2'],
    ['3', ';* print ('],
    ['4', '{* "a\nb" , x )'],
    ['', ';* }* }* tkEOF'],
  ]);
  fs.writeFileSync(path.join(work, 'layout.src'), source);
  const stream = await page.$$eval('#layout .tok', (ts) => ts.map((t) => t.textContent).join(' '));
  assert.equal(stream + '\n', execFileSync(tokdumpbin, [path.join(work, 'layout.src')]).toString());
});

test('the editor highlights and indents the language', async () => {
  const page = await newpage();
  await settext(page, '');
  for (const line of ['main()', 'x = y + 42 // note', 'while (x)', 'print("s")']) {
    await page.keyboard.type(line);
    await page.keyboard.press('Enter');
  }
  assert.equal(await editortext(page), 'main()\n  x = y + 42 // note\n  while (x)\n    print("s")\n    ');
  const color = (t) => page.$eval(`xpath=//div[contains(@class,"cm-line")]//span[text()='${t}']`,
    (s) => getComputedStyle(s).color);
  const colors = await Promise.all(['while', 'y', '42', '"s"', '// note', 'main'].map(color));
  assert.equal(new Set(colors).size, colors.length, `colors: ${colors}`);
});

// diagnosed: the page's list of diagnostics, and the editor's wavy marks by kind with the
// text under them ("" for a place between two characters, drawn as a point), line by line:
// the pieces of one line's mark that the highlighting splits joined.
async function diagnosed(page) {
  const list = await page.$$eval('#diagnostics li.diag', (ls) => ls.map((l) => l.textContent));
  const marks = await page.$$eval('.cm-content .cm-line', (lines) => lines.flatMap((line) => {
    const out = [];
    for (const r of line.querySelectorAll('.cm-lintRange, .cm-lintPoint')) {
      const kind = /cm-lint(?:Range|Point)-(\w+)/.exec(r.className)[1].replace('info', 'note');
      const piece = r.classList.contains('cm-lintPoint') ? '' : r.textContent;
      const last = out[out.length - 1];
      if (last && last.kind === kind && piece && last.text) last.text += piece;
      else out.push({ kind, text: piece });
    }
    return out;
  }));
  return { list, marks };
}

test('a compile error shows the line the compiler prints, and the error at its place in the editor', async () => {
  const cases = [
    'main()\n  x = 1\n  y = (2 +\n  z = 3\n', // in the middle
    'main()\n  x = (1 +\n', // at the end of input
    'main()\n  print("a\nb(" )\n  y = \n', // the token text in the line holds a line break
    'main()\n  x = 99999999999\n', // a message of the compiler's own
    'main()\n  x = 0\n  while (x < 3\n    x = x + 1\n', // a ")" missing: its group underlined
    'square(n)\n  return n * n\nmain()\n  print(sqaure(3))\n', // the closest name
  ];
  const page = await newpage();
  for (const source of cases) {
    const want = native(source);
    assert.equal(want.status, 255);
    const errortext = want.stdout.slice(want.stdout.lastIndexOf('line ')).replace(/\n$/, '');
    await settext(page, source);
    await compiled(page, () => page.keyboard.press('Control+Enter'));
    assert.equal(await text(page, '#error'), errortext);
    assert.equal(await page.isVisible('#error'), true);
    // The error as -W gives it, listed and marked at its span, with a marker in the gutter.
    const w = nativediags(source);
    assert.equal(w.list.filter((d) => / error: /.test(d)).length, 1, JSON.stringify(source));
    const got = await diagnosed(page);
    assert.deepEqual(got.list, w.list, JSON.stringify(source));
    assert.deepEqual(got.marks, w.spans, JSON.stringify(source));
    assert.equal(await page.$$eval('.cm-lint-marker-error', (s) => s.length), 1);
    assert.equal(await page.isHidden('#download'), true);
    assert.match(await text(page, '#status'), /exit status 255/);
  }
  // Hovering the span shows the message; the next clean compile takes every mark away.
  await page.hover('.cm-lintRange-error');
  await page.waitForSelector('.cm-tooltip-lint');
  assert.match(await text(page, '.cm-tooltip-lint'), /^error: 'sqaure' is no function declared so far; did you mean 'square'\?/);
  await settext(page, 'main()\n  print(1)\n');
  await compiled(page, () => page.keyboard.press('Control+Enter'));
  assert.deepEqual(await diagnosed(page), { list: [], marks: [] });
  assert.equal(await page.isHidden('#diagnostics'), true);
  assert.equal(await page.$$eval('.cm-lint-marker', (s) => s.length), 0);
});

test('the warnings stand at their spans, listed under the source, and a click goes to the place', async () => {
  const source = 'main()\n  count = 0\n  i = 0\n  while (i < 3)\n    count = coutn + 1\n    i = i + 1\n' +
    '  print(count, "\\n")\n  while (i < 5)\n    print(i)\n  i = i + 1\n';
  const page = await newpage();
  await settext(page, source);
  await compiled(page, () => page.click('#compile'));
  const w = nativediags(source);
  assert.deepEqual(w.list, [
    "5:13 warning: 'coutn' is read before it is given a value; did you mean 'count'?",
    "8:3 warning: this loop never ends once entered: its body changes nothing its condition reads ('i')",
    '10:3 note: this assignment comes after the loop, not in its body: indent it to put it in the body',
  ]);
  const got = await diagnosed(page);
  assert.deepEqual(got.list, w.list);
  assert.deepEqual(got.marks, w.spans);
  assert.equal(await page.isHidden('#error'), true);
  assert.match(await text(page, '#status'), /^compiled: 1 function, \d+ bytes, 2 warnings$/);
  // A marker in the gutter on each line with a diagnostic, by its kind.
  const markers = await page.$$eval('.cm-lint-marker', (ms) => ms.map((m) => m.className.replace(/.*cm-lint-marker-/, '')));
  assert.deepEqual(markers, ['warning', 'warning', 'info']);
  // The message on hover.
  await page.hover('.cm-lintRange-warning >> nth=0');
  await page.waitForSelector('.cm-tooltip-lint');
  assert.equal(await text(page, '.cm-tooltip-lint'), "warning: 'coutn' is read before it is given a value; did you mean 'count'?");
  // A click on a row selects its span in the editor; the note's row, the line after the loop.
  const selected = () => page.evaluate(() => getSelection().toString());
  await page.click('#diagnostics li.diag >> nth=0');
  assert.equal(await selected(), 'coutn');
  await page.click('#diagnostics li.diag >> nth=2');
  assert.equal(await selected(), 'i = i + 1');
  const cursorline = await page.$eval('.cm-activeLine', (l) => l.textContent);
  assert.equal(cursorline, '  i = i + 1');
  assert.deepEqual(page.errors, []);
});

test('the address reopens the program', async () => {
  const source = '// kept in the address\nmain()\n  print("\u00e9t\u00e9 & #1 ", 7 / 2, "\\n")\n';
  const first = await newpage();
  await settext(first, source);
  await compiled(first, () => first.keyboard.press('Control+Enter'));
  const listing = await text(first, '#listing');
  const again = await newpage(new URL(first.url()).hash);
  assert.equal(await editortext(again), source);
  assert.equal(await text(again, '#listing'), listing);
  assert.equal(await text(again, '#listing'), sections(native(source).stdout).listing);
  // A link to another program, followed in the same tab.
  const other = 'main()\n  print(42)\n';
  await compiled(again, () => again.goto(origin + '/#src=' + Buffer.from(other).toString('base64url')));
  assert.equal(await editortext(again), other);
  assert.equal(await text(again, '#listing'), sections(native(other).stdout).listing);
});

// tracefields: "pc depth" (and the process, as a fourth field) of each line of a trace.
const tracefields = (trace) => trace.split('\n').slice(0, -1).map((l) => l.split('\t'));

test('every example runs in the page to its expected output', async () => {
  const page = await newpage();
  for (const name of examples) {
    const file = (ext) => path.join(root, 'examples', name + ext);
    const input = fs.existsSync(file('.input')) ? fs.readFileSync(file('.input'), 'utf8') : '';
    await settled(page, () => page.click(`#examples button[data-example="${name}"]`));
    assert.match(await text(page, '#machine-status'), /^ready: pc 1 call\.main$/, name);
    await page.fill('#input', input);
    await settled(page, () => page.click('#run'));
    assert.equal(await text(page, '#output'), fs.readFileSync(file('.expected'), 'utf8'), `${name}: output`);
    assert.match(await text(page, '#machine-status'), /^ended \u00b7 \d+ steps$/, name);
    assert.equal(await page.isHidden('#machine-error'), true, `${name}: no error`);
    const procs = await page.$$eval('#procs tr td:nth-child(2)', (tds) => tds.map((td) => td.textContent));
    assert.ok(procs.length >= 1 && procs.every((p) => p === 'ended'), `${name}: processes ${procs}`);
  }
  assert.deepEqual(page.errors, []);
});

test('stepping passes through the pcs and stack depths of stackvm --trace', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'factorial.src'));
  const object = native(source).object;
  const want = machine(object, ['--trace']);
  assert.equal(want.status, 0);
  const lines = tracefields(want.stderr);
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="factorial"]'));
  // Step: each pause stands before the instruction of the next trace line. The stack table
  // holds as many words as the depth says.
  for (let i = 0; i < 80; i++) {
    const [pc, instr, depth] = lines[i];
    const c = await current(page);
    assert.deepEqual([c.pc, c.depth], [Number(pc), Number(depth)], `before instruction ${i + 1}`);
    const rows = await stackrows(page);
    assert.equal(rows.filter((r) => r[1] !== '').length, Number(depth), `stack words before instruction ${i + 1}`);
    assert.ok((await text(page, '#machine-status')).includes(`pc ${pc} ${instr}`), `status before instruction ${i + 1}`);
    // The listing marks the pc (the startup words at 1 and 2 are not in it).
    const marked = await page.$$eval('#listing .line.pc', (ls) => ls.map((l) => l.dataset.addr));
    assert.ok(Number(pc) < 3 ? marked.length === 0 : marked.length >= 1 && marked.every((a) => a === pc), `marked ${marked} at pc ${pc}`);
    await settled(page, () => page.click('#step'));
  }
  // Step over a call: the machine stops at the word after it, at the caller's depth, having
  // run the whole call (as many steps as the trace has lines until then).
  let i = 80;
  while (!lines[i][1].startsWith('call.')) {
    await settled(page, () => page.click('#step'));
    i++;
  }
  // fact takes one word and leaves one: the return to the caller comes back at its depth,
  // a return of an inner call to the same word deeper.
  const back = lines.findIndex((l, j) => j > i && l[0] === String(Number(lines[i][0]) + 1) && l[2] === lines[i][2]);
  await settled(page, () => page.click('#over'));
  assert.deepEqual([(await current(page)).pc, (await current(page)).depth], [Number(lines[back][0]), Number(lines[back][2])]);
  assert.match(await text(page, '#machine-status'), new RegExp(`\u00b7 ${back} steps$`));

  // Run to a clicked address: fact's first word after its fun, reached by fact(0), fact(1),
  // fact(2) and, the fourth time, by fact(1) called from fact(2), called from main with n 2.
  // The stack then shows three frames, each word labelled with its offset and its local.
  await settled(page, () => page.click('#reset'));
  const fact = await page.$eval('#listing .line:has-text(":fact")', (l) => Number(l.dataset.addr));
  await page.click(`#listing .line[data-addr="${fact + 1}"]`);
  assert.equal(await text(page, '#breakpoint'), `breakpoint at ${fact + 1} \u00d7`);
  const hits = lines.map((l, j) => [l, j]).filter(([l]) => l[0] === String(fact + 1));
  for (let hit = 0; hit < 4; hit++) {
    await settled(page, () => page.click('#run'));
    assert.match(await text(page, '#machine-status'), new RegExp(`^at the breakpoint: pc ${fact + 1} .* \u00b7 ${hits[hit][1]} steps$`));
    assert.equal((await current(page)).depth, Number(hits[hit][0][2]));
  }
  const calls = await page.$$eval('#listing .line', (ls) => ls.filter((l) => l.textContent.includes('call.fact')).map((l) => l.dataset.addr));
  assert.equal(calls.length, 2);
  const frames = await page.$$eval('#stack tr.frame', (trs) => trs.map((tr) => tr.textContent.replace(/, fp \d+$/, '')));
  assert.deepEqual(frames, [`fact, called at ${calls[1]}`, `fact, called at ${calls[0]}`, 'main, called at 1']);
  // fact(1)'s fp lies just above the top; fact(2) has pushed n for its n * fact(n - 1).
  assert.deepEqual((await stackrows(page)).map((r) => r.slice(1)), [
    ['', 'fp', '', true],
    ['1', 'fp-1', '#1', true],
    ['2', 'fp', '', false],
    ['2', 'fp-1', '#1', false],
    ['2', 'fp-1', '#1', false],
  ]);
  assert.deepEqual(page.errors, []);
});

test('a process shows the frame it shares, on the stack of the process that started it', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'parallel.src'));
  const lines = tracefields(machine(native(source).object, ['--trace']).stderr);
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="parallel"]'));
  // The run body's address is the literal that run(...) passes to the function run.
  const listing = await page.$$eval('#listing .line', (ls) => ls.map((l) => l.textContent.trim()));
  const body = Number(/^\d+ +lit\.(\d+)$/.exec(listing[listing.findIndex((l) => l.endsWith('call.run')) - 1])[1]);
  await page.click(`#listing .line[data-addr="${body}"]`);
  await settled(page, () => page.click('#run'));
  const first = lines.findIndex((l) => l[0] === String(body));
  assert.deepEqual(lines[first].slice(2), ['0', '1']); // depth 0, process 1
  assert.match(await text(page, '#machine-status'), new RegExp(`^at the breakpoint: pc ${body} .* in process 1 \u00b7 ${first} steps$`));
  assert.deepEqual(await current(page), { number: 1, state: 'ready', pc: body, depth: 0, calls: 0 });
  const procs = await page.$$eval('#procs tr td:first-child', (tds) => tds.map((td) => td.textContent.replace('\u25b6 ', '')));
  assert.deepEqual(procs, ['0', '1']);
  // sum's frame: its one local, k, is 0 for the first worker, and lies on process 0's stack.
  assert.match(await text(page, '#frame'), /^The frame of sum \(fp \d+\)/);
  const locals = await page.$$eval('#frame tr td', (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(locals.slice(1), ['0', 'fp-1', '#1']);
  // Its own stack, at the end of memory, is empty; its fp is that of sum's frame.
  assert.match(await text(page, '#stack-of'), new RegExp(`^process 1: 0 words, sp \\d+, fp ${Number(locals[0]) + 1}$`));
  assert.deepEqual(await stackrows(page), []);
});

test('the trace and the turns are those of stackvm', async () => {
  const page = await newpage();
  for (const [name, slice] of [['factorial', ''], ['pingpong', '7'], ['parallel', '1']]) {
    const object = native(fs.readFileSync(path.join(root, 'examples', name + '.src'))).object;
    const want = machine(object, ['--trace', ...(slice ? ['--slice', slice] : [])]);
    await settled(page, () => page.click(`#examples button[data-example="${name}"]`));
    await page.fill('#slice', slice);
    await page.check('#trace');
    await settled(page, () => page.click('#run'));
    assert.equal(await text(page, '#trace-lines'), want.stderr, `${name}: trace`);
    assert.equal(await text(page, '#output'), want.stdout, `${name}: output`);
    await page.uncheck('#trace');
  }
});

test('a run-time error shows the line stackvm prints and marks its pc', async () => {
  const cases = [
    ['main()\n  x = 0\n  print("before ")\n  print(1 / x)\n', ''],
    ['syscall()\nrun(a)\n  syscall(14, a)\n\nboom(d)\n  print("in ", syscall(16), " ")\n  print(5 / d)\n\nmain()\n  run(boom(0))\n', ''],
    ['f(n)\n  return f(n + 1)\n\nmain()\n  f(0)\n', ''],
    ['main()\n  i = 0\n  while (1)\n    i = i + 1\n', '1000'],
    ['syscall()\nmain()\n  syscall(99)\n', ''],
  ];
  const page = await newpage();
  for (const [source, limit] of cases) {
    const want = machine(native(source).object, limit ? ['--max-steps', limit] : []);
    assert.equal(want.status, 1, source);
    const errpc = /at pc (\d+)/.exec(want.stderr)[1];
    await settext(page, source);
    await page.fill('#limit', limit);
    // Ctrl-Enter compiles and runs.
    await settled(page, () => page.keyboard.press('Control+Enter'));
    assert.equal(await text(page, '#machine-error'), want.stderr.replace(/\n$/, ''), source);
    assert.equal(await page.isVisible('#machine-error'), true);
    assert.equal(await text(page, '#output'), want.stdout, source);
    assert.match(await text(page, '#machine-status'), /^failed/);
    const marked = await page.$$eval('#listing .line.errpc', (ls) => ls.map((l) => l.dataset.addr));
    assert.ok(marked.length >= 1 && marked.every((a) => a === errpc), `${source}: marked ${marked}, want ${errpc}`);
  }
  await page.fill('#limit', '');
});

test('a program that loops for ever is stopped by Stop and by the step limit', async () => {
  const source = 'main()\n  i = 0\n  while (1)\n    i = i + 1\n';
  const object = native(source).object;
  const loop = sections(native(source).stdout).listing.split('\n').filter((l) => /^\d+ /.test(l)).map((l) => parseInt(l));
  const page = await newpage();
  await settext(page, source);
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => /^running \u00b7 [1-9]/.test(document.getElementById('machine-status').textContent));
  // The page answers while the machine runs: typing shows, the step count goes on rising.
  const steps = async () => Number(/(\d+) steps/.exec(await text(page, '#machine-status'))[1]);
  const first = await steps();
  await page.fill('#input', 'typed while running');
  assert.equal(await page.inputValue('#input'), 'typed while running');
  await page.waitForFunction((n) => Number(/(\d+) steps/.exec(document.getElementById('machine-status').textContent)[1]) > n, first);
  assert.equal(await page.isEnabled('#stop'), true);
  await settled(page, () => page.click('#stop'), 5000);
  assert.match(await text(page, '#machine-status'), /^stopped: pc \d+ /);
  const c = await current(page);
  assert.ok(loop.includes(c.pc), `stopped at ${c.pc}`);
  assert.equal(await page.isEnabled('#stop'), false);
  // The stopped machine goes on, a step at a time.
  const stopped = await steps();
  await settled(page, () => page.click('#step'));
  assert.equal(await steps(), stopped + 1);
  // The step limit, from the start again: the error of stackvm --max-steps.
  await page.fill('#limit', '250000');
  await settled(page, () => page.click('#reset'));
  await settled(page, () => page.click('#run'));
  assert.equal(await text(page, '#machine-error'), machine(object, ['--max-steps', '250000']).stderr.replace(/\n$/, ''));
  await page.fill('#limit', '12x');
  await page.click('#run');
  assert.equal(await text(page, '#machine-error'), '--max-steps needs a number, not 12x');
  assert.deepEqual(page.errors, []);
});

test('Stop ends a program that floods the page, which answers keys and scrolls meanwhile', async () => {
  const counting = 'main()\n  i = 0\n  while (1)\n    print(i, "\\n")\n    i = i + 1\n';
  const cases = [
    // [what, source, trace]
    ['lines without end', counting, false],
    ['one endless line', 'main()\n  while (1)\n    print("x")\n', false],
    ['lines without end, traced', counting, true],
  ];
  const page = await newpage();
  const steps = async () => Number(/(\d+) steps/.exec(await text(page, '#machine-status'))[1]);
  for (const [what, source, trace] of cases) {
    const loop = sections(native(source).stdout).listing.split('\n').filter((l) => /^\d+ /.test(l)).map((l) => parseInt(l));
    await settext(page, source);
    await page[trace ? 'check' : 'uncheck']('#trace');
    await page.keyboard.press('Control+Enter');
    // Run until more has been printed (or traced) than the pane keeps.
    await page.waitForFunction((sel) => document.getElementById(sel).textContent.startsWith('the last'),
      trace ? 'trace-count' : 'output-count', { timeout: 30000 });
    assert.match(await text(page, '#machine-status'), /^running/, what);
    await page.click('#input');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('keys');
    assert.equal(await page.inputValue('#input'), 'keys', what);
    // Scrolled back, the output stays where the reader put it while more comes.
    const box = page.locator('#output').locator('..');
    await box.hover();
    await page.mouse.wheel(0, -3000);
    await page.waitForTimeout(400);
    assert.ok(await box.evaluate((b) => b.scrollTop + b.clientHeight < b.scrollHeight - 100), `${what}: scrolled back`);
    await settled(page, () => page.click('#stop'), 5000);
    assert.match(await text(page, '#machine-status'), /^stopped: pc \d+ /, what);
    const n = await steps();
    const shown = await text(page, '#output');
    const [, kept, total] = /^the last (\d+) of (\d+) bytes$/.exec(await text(page, '#output-count')).map(Number);
    assert.equal(shown.length, kept, what);
    if (source === counting) {
      // Bytes total - kept to total of "0\n1\n2\n...".
      let at = 0, j = 0;
      for (; at + String(j).length + 1 <= total - kept; j++) at += String(j).length + 1;
      let want = '';
      for (; at + want.length < total; j++) want += j + '\n';
      const from = total - kept - at;
      assert.equal(shown, want.slice(from, from + kept), what);
    } else assert.equal(shown, 'x'.repeat(kept), what);
    if (trace) {
      // A trace line for every instruction run, the latest of them shown.
      const [, tkept, ttotal] = /^the last (\d+) of (\d+) lines$/.exec(await text(page, '#trace-count')).map(Number);
      assert.equal(ttotal, n, what);
      const lines = tracefields(await text(page, '#trace-lines'));
      assert.equal(lines.length, tkept);
      assert.ok(lines.every((l) => loop.includes(Number(l[0]))), `${what}: traced pcs`);
    }
  }
  await page.uncheck('#trace');
  assert.deepEqual(page.errors, []);
});

test('the README screenshot, from the real page', async () => {
  // Opened by its address, so no pointer hovers anywhere and the picture comes out the same
  // from run to run.
  const source = fs.readFileSync(path.join(root, 'examples', 'forward.src'));
  const page = await newpage('#src=' + source.toString('base64url'));
  assert.equal(await editortext(page), source.toString());
  // The machine at a breakpoint in isodd, reached for the fourth time: main, iseven, isodd,
  // iseven and isodd called one in another, each frame on the stack.
  await page.waitForSelector('#machine-pane[data-status="paused"]');
  const isodd = await page.$eval('#listing .line:has-text(":isodd") >> nth=-1', (l) => Number(l.dataset.addr));
  await page.click(`#listing .line[data-addr="${isodd + 1}"]`);
  for (let hit = 0; hit < 4; hit++) await settled(page, () => page.click('#run'));
  assert.equal((await current(page)).calls, 5);
  await page.mouse.move(0, 0);
  fs.mkdirSync(path.join(root, 'docs'), { recursive: true });
  await page.screenshot({ path: path.join(root, 'docs', 'playground.png') });
});

// Last, over the requests of all the tests above.
test('the page asks for nothing outside its origin', () => {
  assert.ok(requests.length >= 5, `requests: ${requests}`);
  const outside = requests.filter((u) => !u.startsWith(origin + '/') && !u.startsWith('blob:' + origin + '/'));
  assert.deepEqual(outside, []);
  for (const f of ['/', '/app.js', '/style.css', '/compile.wasm', '/tokens.wasm', '/worker.js', '/machine.wasm'])
    assert.ok(requests.includes(origin + f), `${f} was loaded`);
});
