// The playground in headless Chromium, used as a person would: click an example, type,
// press Ctrl-Enter, read the panes. What the page shows is compared with the bytes of the
// command-line compile (and tokdump, for the layout pane) on the same source.
// Usage: node page_test.mjs ROOT SITE COMPILE TOKDUMP
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [root, site, compilebin, tokdumpbin] = process.argv.slice(2).map((p) => path.resolve(p));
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

test('a compile error shows the line the compiler prints and marks it in the editor', async () => {
  const cases = [
    'main()\n  x = 1\n  y = (2 +\n  z = 3\n', // in the middle
    'main()\n  x = (1 +\n', // at the end of input
    'main()\n  print("a\nb(" )\n  y = \n', // the token text in the line holds a line break
    'main()\n  x = 99999999999\n', // a message of the compiler's own
  ];
  const page = await newpage();
  for (const source of cases) {
    const want = native(source);
    assert.equal(want.status, 255);
    const line = Number(/line (\d+) near/.exec(want.stdout)[1]);
    const errortext = want.stdout.slice(want.stdout.lastIndexOf('line ')).replace(/\n$/, '');
    await settext(page, source);
    await compiled(page, () => page.keyboard.press('Control+Enter'));
    assert.equal(await text(page, '#error'), errortext);
    assert.equal(await page.isVisible('#error'), true);
    const marked = await page.$$eval('.cm-line.cm-errorline', (ls) => ls.map((l) => l.textContent));
    const lines = source.split('\n');
    assert.deepEqual(marked, [lines[Math.min(line, lines.length) - 1]], JSON.stringify(source));
    assert.equal(await page.$$eval('.cm-errorgutter .cm-gutterElement span', (s) => s.length), 1);
    assert.equal(await page.isHidden('#download'), true);
    assert.match(await text(page, '#status'), /exit status 255/);
  }
  // Editing clears the mark.
  await page.keyboard.type(' ');
  assert.equal(await page.$$eval('.cm-line.cm-errorline', (ls) => ls.length), 0);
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

test('the README screenshot, from the real page', async () => {
  // Opened by its address, so no pointer hovers anywhere and the picture comes out the same
  // from run to run.
  const source = fs.readFileSync(path.join(root, 'examples', 'forward.src'));
  const page = await newpage('#src=' + source.toString('base64url'));
  assert.equal(await editortext(page), source.toString());
  fs.mkdirSync(path.join(root, 'docs'), { recursive: true });
  await page.screenshot({ path: path.join(root, 'docs', 'playground.png') });
});

// Last, over the requests of all the tests above.
test('the page asks for nothing outside its origin', () => {
  assert.ok(requests.length >= 5, `requests: ${requests}`);
  const outside = requests.filter((u) => !u.startsWith(origin + '/') && !u.startsWith('blob:' + origin + '/'));
  assert.deepEqual(outside, []);
  for (const f of ['/', '/app.js', '/style.css', '/compile.wasm', '/tokens.wasm'])
    assert.ok(requests.includes(origin + f), `${f} was loaded`);
});
