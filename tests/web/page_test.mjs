// The playground in headless Chromium, used as a person would: click an example, type,
// press Ctrl-Enter, read the panes. What the page shows is compared with the bytes of the
// command-line compile (and tokdump, for the layout pane) on the same source, and what its
// machine does with what stackvm does on the same object file.
// Usage: node page_test.mjs ROOT SITE COMPILE TOKDUMP STACKVM
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { site, opensite, closesite, newpage, compiled, settext, paste, settled, panes, stepnow, totimeline } from './inpage.mjs';
import { readlink } from '../../web/src/share.js';

const [root, sitedir, compilebin, tokdumpbin, stackvmbin] = process.argv.slice(2).map((p) => path.resolve(p));

const examples = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).sort()
  .map((f) => f.slice(0, -4));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'webtest-'));

let browser, origin;
const requests = site.requests; // every address any page of the tests asked for
before(async () => {
  await opensite(sitedir);
  ({ browser, origin } = site);
});
after(async () => {
  await closesite();
  fs.rmSync(work, { recursive: true, force: true });
});

// native: the command-line compile of SOURCE: status, console bytes, object file or null,
// and with -g the map of source positions, read as { words[a]: { line, col, endline,
// endcol, stmt }, funs: [{ name, first, last, locals: [{ num, name, offset }] }] }.
function native(source, g = false) {
  const dir = fs.mkdtempSync(path.join(work, 'n-'));
  fs.writeFileSync(path.join(dir, 'prog.src'), source);
  const r = spawnSync(compilebin, ['prog.src', ...(g ? ['-g'] : [])], { cwd: dir });
  const obj = path.join(dir, 'prog.obj');
  const mapfile = path.join(dir, 'prog.map');
  const out = { status: r.status, stdout: r.stdout.toString(), object: fs.existsSync(obj) ? fs.readFileSync(obj) : null };
  if (!g || !fs.existsSync(mapfile)) return out;
  const map = { words: [], funs: [], text: fs.readFileSync(mapfile, 'utf8') };
  for (const line of map.text.split('\n')) {
    const f = line.split(' ');
    if (f[0] === 'word') {
      const [a, l, c, el, ec, st] = f.slice(1).map(Number);
      map.words[a] = { line: l, col: c, endline: el, endcol: ec, stmt: st === 1 };
    } else if (f[0] === 'fun') map.funs.push({ name: f[1], first: Number(f[2]), last: Number(f[3]), locals: [] });
    else if (f[0] === 'local') map.funs.at(-1).locals.push({ num: Number(f[1]), name: f[2], offset: Number(f[3]) });
  }
  map.funat = (a) => map.funs.find((fn) => a >= fn.first && a <= fn.last);
  return { ...out, map };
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

// machine: stackvm with ARGS on the object file OBJECT (bytes), INPUT as its input, and the
// map's text MAP beside it when given: status, standard output and standard error, as text.
function machine(object, args = [], input = '', map = null) {
  const dir = fs.mkdtempSync(path.join(work, 'm-'));
  fs.writeFileSync(path.join(dir, 'prog.obj'), object);
  if (map) fs.writeFileSync(path.join(dir, 'prog.map'), map);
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

// current: the running process's row of the processes table, as the page shows it.
async function current(page) {
  const cells = await page.$$eval('#procs tr.cur td', (tds) => tds.map((td) => td.textContent));
  const [number, state, pc, depth, calls] = cells;
  return { number: Number(number.replace('\u25b6', '')), state, pc: Number(pc), depth: Number(depth), calls: Number(calls) };
}

// stackrows: the stack pane as the learner reads it: a frame's heading as its text, each
// word as [name, value, offset, addr].
const stackrows = (page) => page.$$eval('#stack tr', (trs) => trs.map((tr) => (tr.classList.contains('word')
  ? [...tr.cells].map((c) => c.textContent) : tr.textContent)));
// stackwords: the words on the stack, as many as its depth.
const stackwords = (rows) => rows.filter((r) => Array.isArray(r));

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
    // and an edge to every node but the root. A picture is drawn once it comes in sight.
    const count = await page.$$eval('#trees .tree', (ts) => ts.length);
    for (let i = 0; i < count; i++) {
      await page.locator('#trees .tree').nth(i).scrollIntoViewIfNeeded();
      await page.waitForFunction((k) => {
        const t = document.querySelectorAll('#trees .tree')[k];
        return t.querySelector('.picture svg') || t.querySelector('pre.dump').textContent === '';
      }, i);
    }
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

test('typed and automatic indentation agree, and Backspace goes back a level', async () => {
  const page = await newpage();
  const program = 'main()\n  x = 1\n  if (x)\n    print(x)\n  print(2)';
  // As a learner who types his own indentation: Enter's is replaced by what he types.
  await settext(page, '');
  await page.keyboard.type('main()\n  x = 1\n  if (x)\n    print(x)\n  print(2)');
  assert.equal(await editortext(page), program);
  // As one who lets the editor indent, and goes back a level with Backspace.
  await settext(page, '');
  for (const key of ['main()', 'Enter', 'x = 1', 'Enter', 'if (x)', 'Enter', 'print(x)', 'Enter', 'Backspace', 'print(2)'])
    await (key === 'Enter' || key === 'Backspace' ? page.keyboard.press(key) : page.keyboard.type(key));
  assert.equal(await editortext(page), program);
  await compiled(page, () => page.click('#compile'));
  assert.match(await text(page, '#status'), /^compiled/);
  // Backspace goes back one block level at a time, to the columns of the lines above,
  // whatever their width; a space typed after a typed one adds one.
  await settext(page, '');
  await page.keyboard.type('main()\n while (1)\n    if (x)\n      y = 1\n');
  assert.equal(await editortext(page), 'main()\n while (1)\n    if (x)\n      y = 1\n      ');
  const last = async () => (await editortext(page)).split('\n').at(-1);
  for (const want of ['    ', ' ', '']) {
    await page.keyboard.press('Backspace');
    assert.equal(await last(), want);
  }
  await page.keyboard.type('   ');
  assert.equal(await last(), '   ');
  // Enter's indentation stays when the line gets text of its own.
  await page.keyboard.press('Enter');
  await page.keyboard.type('z');
  assert.equal(await last(), '   z');
  assert.deepEqual(page.errors, []);
});

test('a tree fits its pane, zooms, pans and folds, and names its locals', async () => {
  const page = await newpage();
  // A function of a dozen statements: a tree several times as wide as the pane.
  const wide = 'main()\n' + Array.from({ length: 12 }, (_, k) => `  v${k} = (v${k} + ${k}) * (w - ${k}) / 2\n`).join('');
  await settext(page, wide);
  await compiled(page, () => page.click('#compile'));
  const tree = '#trees .tree >> nth=0';
  const size = () => page.$eval('#trees .tree .picture svg', (svg) => [svg.getBoundingClientRect().width, svg.getBoundingClientRect().height]);
  const pane = await page.$eval('#trees', (t) => [t.clientWidth, t.clientHeight]);
  const natural = await page.$eval('#trees .tree .picture svg', (svg) => [Number(svg.getAttribute('width')), Number(svg.getAttribute('height'))]);
  assert.ok(natural[0] > 3 * pane[0], `${natural} in ${pane}`);
  // Too big to fit, it is drawn at fit with its labels as small as the page's smallest text,
  // never smaller, and scrolls.
  const fit = await size();
  assert.ok(Math.abs(fit[0] / natural[0] - 10.5 / 12) < 0.01 && fit[0] > pane[0], `fitted ${fit} of ${natural} in ${pane}`);
  assert.ok(Math.abs(fit[0] / fit[1] - natural[0] / natural[1]) < 0.05);
  assert.ok(await page.$eval('#trees .tree .picture', (p) => p.scrollWidth > p.clientWidth + 100));
  const smallest = await page.$eval('#trees .tree .picture svg .node text', (t) => t.getBoundingClientRect().height);
  assert.ok(smallest >= 10.5 * 0.95, `labels ${smallest} px high`);
  // Zoomed in twice it is 1.25 x 1.25 as large, and pans by dragging.
  await page.click(`${tree} >> button[data-zoom="in"]`);
  await page.click(`${tree} >> button[data-zoom="in"]`);
  const big = await size();
  assert.ok(Math.abs(big[0] / fit[0] - 1.5625) < 0.02, `${big} from ${fit}`);
  await page.click(`${tree} >> button[data-zoom="in"]`);
  const pic = await page.$('#trees .tree .picture');
  const box = await pic.boundingBox();
  const left = await pic.evaluate((p) => p.scrollLeft);
  const y = box.y + Math.min(box.height / 2, 40); // in sight in the pane, which may cut the picture
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 120, y, { steps: 5 });
  await page.mouse.up();
  assert.ok((await pic.evaluate((p) => p.scrollLeft)) >= left + 100, 'panned');
  // Ctrl and the wheel zoom out, and fit goes back.
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 100);
  await page.keyboard.up('Control');
  assert.ok(Math.abs((await size())[0] / big[0] - 1) < 0.02);
  await page.click(`${tree} >> button[data-zoom="fit"]`);
  assert.deepEqual(await size(), fit);

  // The locals carry their names, in the picture and beside the dump's numbers; an if with
  // an else part is one box.
  await compiled(page, () => page.click('#examples button[data-example="forward"]'));
  const texts = () => page.$eval('#trees .tree', (t) => [...t.querySelectorAll('svg .node text')].map((x) => x.textContent));
  assert.ok((await texts()).includes('#1 n'));
  assert.ok((await texts()).includes('if else'));
  assert.equal(await page.$eval('#trees .tree pre.dump .box[data-name]', (b) => getComputedStyle(b, '::after').content), '"\u2009n"');
  // A click on while folds its subtree, a second brings it back; Enter on a focused node too.
  const nodes = () => page.$eval('#trees .tree', (t) => t.querySelectorAll('svg .node').length);
  const all = await nodes();
  const whilebox = '#trees .tree >> nth=0 >> svg .node:has(title:text-is("while"))';
  await page.click(whilebox);
  const label = (await texts()).find((t) => t.startsWith('while'));
  const hidden = Number(/^while \+(\d+)$/.exec(label)[1]);
  assert.ok(hidden > 10, label);
  assert.equal(await nodes(), all - hidden);
  await page.click(whilebox);
  assert.equal(await nodes(), all);
  await page.focus(whilebox);
  await page.keyboard.press('Enter');
  assert.equal(await nodes(), all - hidden);
  assert.equal(await page.$eval(whilebox, (n) => n.getAttribute('aria-expanded')), 'false');
  assert.deepEqual(page.errors, []);
});

test('a tree thousands deep is drawn whole and folds, and the page goes on', async () => {
  // x = 1+1+...+1 of 4000 terms, a tree 4000 deep: the compiler prints it, then runs out of
  // room for the code.
  const source = 'main()\n  x = 1' + '+1'.repeat(3999) + '\n  print(x)\n';
  const dump = sections(native(source).stdout).trees.split('\n')[0];
  const page = await newpage();
  await settext(page, source);
  await compiled(page, () => page.click('#compile'));
  assert.match(await text(page, '#status'), /^compile failed/);
  const labels = () => page.$$eval('#trees .picture [data-box] title', (ts) => ts.map((t) => t.textContent));
  assert.deepEqual(await labels(), dumpatoms(dump));
  assert.equal(await text(page, '#trees .dump'), dump);
  // The outermost + folded by the keyboard, and unfolded.
  const top = '#trees .picture [data-box="5"]';
  await page.focus(top);
  await page.keyboard.press('Enter');
  assert.deepEqual(await labels(), ['fun', 'main', 'do', '=', '#1', '+', 'print', '#1']);
  assert.equal(await page.textContent(`${top} text`), '+ +7998');
  await page.focus(top);
  await page.keyboard.press('Enter');
  assert.equal((await labels()).length, dumpatoms(dump).length);
  // The editor and the compiler go on.
  const small = 'main()\n  print(1 + 2)\n';
  await settext(page, small);
  assert.equal(await editortext(page), small);
  await compiled(page, () => page.click('#compile'));
  assert.match(await text(page, '#status'), /^compiled/);
  assert.deepEqual(await labels(), dumpatoms(sections(native(small).stdout).trees.split('\n')[0]));
  assert.deepEqual(page.errors, []);
});

test('hovering a source line highlights what came of it in every pane, and the reverse', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'forward.src')).toString();
  const { map } = native(source, true);
  const page = await newpage();
  await compiled(page, () => page.click('#examples button[data-example="forward"]'));
  const lines = source.split('\n');
  const n = 19; // "    if (iseven(n))"
  await page.hover(`.cm-line >> nth=${n - 1}`, { position: { x: 60, y: 5 } });
  const hl = (sel) => page.$$eval(`${sel}.hl`, (es) => es.map((e) => e.dataset.addr ?? e.textContent));
  const wordsof = (ok) => map.words.map((w, a) => (w && ok(w) ? String(a) : null)).filter((a) => a);
  // The listing lines and object words of the words that come from line 19.
  const want = wordsof((w) => w.line === n);
  assert.deepEqual([...new Set(await hl('#listing .line'))], want);
  assert.deepEqual(await hl('#object .w'), want);
  // The tokens the layout rule made of it: the written ones and the braces it inserted there.
  assert.deepEqual(await page.$$eval('#layout .tok.hl', (ts) => ts.map((t) => t.textContent)), ['{', 'if', '(', 'iseven', '(', 'n', ')', ')']);
  // The tree nodes that begin on the line: the if with its else, its test.
  assert.deepEqual(await page.$$eval('#trees svg .node.hl title', (ts) => ts.map((t) => t.textContent)), ['else', 'call', 'iseven', '#1']);
  // All of them in the line's colour, which the lines around it have not.
  const colour = (sel) => page.$$eval(sel, (es) => [...new Set(es.map((e) => [...e.classList].find((c) => /^lc\d$/.test(c))))]);
  const c = await colour(`.cm-line:nth-child(${n})`);
  assert.equal(c.length, 1);
  for (const sel of ['#listing .line.hl', '#object .w.hl', '#layout .tok.hl:not(.ins)', '#trees svg .node.hl'])
    assert.deepEqual(await colour(sel), c, sel);
  assert.notDeepEqual(await colour(`.cm-line:nth-child(${n - 1})`), c);
  assert.notDeepEqual(await colour(`.cm-line:nth-child(${n + 1})`), c);

  // The reverse: a listing line, the call of iseven, points at its span and what lies in it.
  const call = await page.$eval('#listing .line:has-text("call.iseven")', (l) => Number(l.dataset.addr));
  const s = map.words[call];
  await page.hover(`#listing .line[data-addr="${call}"]`);
  assert.equal(await page.$$eval('.cm-hlspan', (es) => es.map((e) => e.textContent).join('')), lines[n - 1].slice(s.col - 1, s.endcol));
  const inside = wordsof((w) => w.line === s.line && w.endline === s.endline && w.col >= s.col && w.endcol <= s.endcol);
  assert.deepEqual([...new Set(await hl('#listing .line'))], inside);
  assert.deepEqual(await hl('#object .w'), inside);
  assert.deepEqual(await page.$$eval('#layout .tok.hl', (ts) => ts.map((t) => t.textContent)), ['iseven', '(', 'n', ')']);
  assert.deepEqual(await page.$$eval('#trees svg .node.hl title', (ts) => ts.map((t) => t.textContent)), ['call', 'iseven', '#1']);
  // It tells what its instruction does, from the instruction table, with its stack effect;
  // a service of sys by its own row of the services.
  const def = fs.readFileSync(path.join(root, 'codegen', 'instructions.def'), 'utf8');
  const meaning = (name) => new RegExp(`^INSTR\\(${name},.*"([^"]*)"\\)$`, 'm').exec(def)[1];
  assert.equal(await text(page, '#tip'), `call.iseven ${meaning('call')}argument: code address astack: unchanged`);
  await page.hover('#listing .line:has-text("lit.0") >> nth=0');
  assert.equal(await text(page, '#tip'), `lit.0 ${meaning('lit')}argument: value vstack: takes none, leaves 1 word`);
  await page.hover('#listing .line:has-text("sys.1") >> nth=0');
  assert.equal(await text(page, '#tip'), `sys.1 ${meaning('sys')}: print a number in decimalargument: service number kstack: takes 1 word, leaves none`);
  await page.hover(`#listing .line[data-addr="${call}"]`);
  // A tree node points at its span the same way, and the panes scroll to what it points at:
  // isodd's last return, far down the listing.
  await page.hover('#trees .tree >> nth=1 >> svg .node:has(title:text-is("return")) >> nth=-1');
  const ret = await page.$$eval('#listing .line.hl', (ls) => ls.map((l) => l.textContent.trim()));
  assert.ok(ret.some((l) => l.endsWith('call.iseven')) && ret.some((l) => l.endsWith('ret.2')), String(ret));
  const seen = await page.$eval('#listing .line.hl', (l) => {
    const box = l.closest('.scroll').getBoundingClientRect();
    const r = l.getBoundingClientRect();
    return r.top >= box.top && r.bottom <= box.bottom;
  });
  assert.ok(seen, 'the listing scrolled to the highlighted lines');
  assert.equal(await page.$$eval('.cm-hlspan', (es) => es.map((e) => e.textContent).join('')), 'return iseven(n - 1)');
  // The editor's cursor on a line highlights it too, and leaving clears it.
  await page.mouse.move(0, 0);
  assert.equal(await page.$$eval('.hl', (es) => es.length), 0);
  await page.click(`.cm-line >> nth=${17 - 1}`);
  await page.mouse.move(0, 0);
  assert.deepEqual([...new Set(await hl('#listing .line'))], wordsof((w) => w.line === 17));
  assert.deepEqual(page.errors, []);
});

// longprogram: 2000 lines of 40 functions of 26 lines (f at lines 26f + 1 to 26f + 26, its
// statements on every other line) and main calling each, then blank lines: about as long as
// the compiler takes.
function longprogram() {
  let source = '';
  for (let f = 0; f < 40; f++) {
    source += `f${f}(n)\n`;
    for (let i = 0; i < 24; i++) source += i % 2 ? `  n = n + ${i}\n` : '\n';
    source += '  return n\n';
  }
  source += 'main()\n';
  for (let f = 0; f < 40; f++) source += `  print(f${f}(1))\n`;
  return source + '\n'.repeat(2000 - source.split('\n').length + 1);
}

// insight: whether every element of sel (or its first only) lies (vertically) in the sight
// of each box that scrolls it.
const insight = (page, sel, first = false) => page.$$eval(sel, (es, one) => es.length > 0 && es.slice(0, one ? 1 : es.length).every((e) => {
  const r = e.getBoundingClientRect();
  for (let box = e.parentElement; box; box = box.parentElement) {
    if (!['auto', 'scroll'].includes(getComputedStyle(box).overflowY)) continue;
    const b = box.getBoundingClientRect();
    if (r.top < b.top - 1 || r.bottom > b.bottom + 1) return false;
  }
  return true;
}), first);

test('a long program: the panes show it whole as the learner scrolls, and the highlight reaches every part', async () => {
  const source = longprogram();
  const { map } = native(source, true);
  const want = native(source);
  const parts = sections(want.stdout);
  fs.writeFileSync(path.join(work, 'long.src'), source);
  const tokdump = execFileSync(tokdumpbin, [path.join(work, 'long.src')]).toString();
  const page = await newpage();
  await settext(page, source);
  await compiled(page, () => page.click('#compile'));
  assert.match(await text(page, '#status'), /^compiled: 41 functions/);
  // The texts are whole at once, however little of them is in sight.
  assert.equal((await page.$$eval('#trees .tree pre.dump', (ps) => ps.map((p) => p.textContent + '\n'))).join(''), parts.trees);
  assert.equal(await text(page, '#listing'), parts.listing);
  assert.equal(await text(page, '#object'), want.object.toString());

  // The pointer on a line far down the editor, in the last function but main: that line's
  // tokens, tree nodes and listing lines are highlighted, each pane scrolled to them.
  const n = 26 * 39 + 2 + 23; // f39's "n = n + 23"
  await page.$eval('.cm-scroller', (s, k) => { s.scrollTop = k * s.scrollHeight / 2000; }, n - 8);
  const number = page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: new RegExp(`^${n}$`) });
  await number.waitFor();
  const at = await number.boundingBox();
  const content = await page.locator('.cm-content').boundingBox();
  await page.mouse.move(content.x + 60, at.y + at.height / 2);
  await page.waitForFunction(() => document.querySelector('.cm-line.cm-hlline'));
  assert.equal(await page.$eval('.cm-line.cm-hlline', (l) => l.textContent), '  n = n + 23');
  const row = await page.$$eval('#layout .row', (rows, k) => [...rows.find((r) => r.querySelector('.ln').textContent === String(k)).querySelectorAll('.tok')]
    .map((t) => t.textContent), n);
  assert.deepEqual(row, [';', 'n', '=', 'n', '+', '23']);
  assert.deepEqual(await page.$$eval('#layout .tok.hl', (ts) => ts.map((t) => t.textContent)), row);
  assert.ok(await insight(page, '#layout .tok.hl'), 'the layout pane scrolled to the tokens');
  assert.deepEqual(await page.$$eval('#trees svg .node.hl title', (ts) => ts.map((t) => t.textContent)), ['=', '#1', '+', '#1', '23']);
  assert.deepEqual([...new Set(await page.$$eval('#trees .tree:has(svg .node.hl) .fname', (fs) => fs.map((f) => f.textContent)))], ['f39']);
  // A pane scrolls as far as the first of them.
  assert.ok(await insight(page, '#trees .dump .box.hl', true), 'the trees pane scrolled to the nodes');
  const words = map.words.map((w, a) => (w && w.line === n ? String(a) : null)).filter((a) => a);
  assert.deepEqual([...new Set(await page.$$eval('#listing .line.hl', (ls) => ls.map((l) => l.dataset.addr)))], words);
  assert.deepEqual(await page.$$eval('#object .w.hl', (ws) => ws.map((w) => w.dataset.addr)), words);
  assert.ok(await insight(page, '#listing .line.hl', true), 'the listing scrolled to the lines');
  // A breakpoint there, and the program compiled again from the button, the listing at its
  // top and nothing pointed at any more: the run stops at it, its word marked in the
  // listing, in sight.
  await page.mouse.click(content.x + 60, at.y + at.height / 2);
  await page.keyboard.press('F9');
  await page.mouse.move(0, 0);
  await page.$eval('#listing-pane .scroll', (s) => { s.scrollTop = 0; });
  await compiled(page, () => page.click('#compile'));
  await settled(page, () => page.click('#run'));
  assert.match(await text(page, '#machine-status'), new RegExp(`^at a breakpoint: line ${n} \u00b7 pc ${words[0]} `));
  assert.deepEqual(await page.$$eval('#listing .line.pc', (ls) => ls.map((l) => l.dataset.addr)), [words[0]]);
  assert.ok(await insight(page, '#listing .line.pc'), 'the listing scrolled to the pc');

  // Scrolled through from the top to its end, the layout pane shows every row in sight:
  // all of them make the stream the parser reads.
  await page.mouse.move(0, 0);
  await page.$eval('#layout', (l) => { l.scrollTop = 0; });
  for (;;) {
    const end = await page.waitForFunction(() => {
      const l = document.getElementById('layout');
      const b = l.getBoundingClientRect();
      const shown = [...l.children].filter((k) => {
        const r = k.getBoundingClientRect();
        return r.bottom > b.top && r.top < b.bottom;
      });
      return shown.every((k) => k.querySelector('.row')) && { end: l.scrollTop + l.clientHeight >= l.scrollHeight - 1 };
    });
    if ((await end.jsonValue()).end) break;
    await page.$eval('#layout', (l) => { l.scrollTop += l.clientHeight; });
  }
  assert.ok(await insight(page, '#layout .row.end'), 'the end of input in sight at the end');
  const stream = await page.$$eval('#layout .tok', (ts) => ts.map((t) => t.textContent).join(' '));
  assert.equal(stream + '\n', tokdump);
  // A token there points at its span in the editor and at the nodes within it.
  await page.locator('#layout .row').filter({ has: page.locator('.ln', { hasText: /^1081$/ }) }).locator('.tok', { hasText: /^f39$/ }).hover();
  await page.waitForFunction(() => document.querySelector('.cm-hlspan'));
  assert.equal(await page.$$eval('.cm-hlspan', (es) => es.map((e) => e.textContent).join('')), 'f39');
  assert.deepEqual(await page.$$eval('#trees svg .node.hl title', (ts) => ts.map((t) => t.textContent)), ['f39']);
  assert.deepEqual(page.errors, []);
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
  const source = '// kept in the address, a short link once it is long enough\nmain()\n  print("\u00e9t\u00e9 & #1 ", 7 / 2, "\\n")\n' +
    '  i = 0\n  while (i < 3)\n    print(i, " squared is ", i * i, "\\n")\n    print(i, " cubed is ", i * i * i, "\\n")\n    i = i + 1\n';
  const first = await newpage();
  await settext(first, source);
  await compiled(first, () => first.keyboard.press('Control+Enter'));
  const listing = await text(first, '#listing');
  // The address becomes a short link, which reads back as the program.
  await first.waitForFunction(() => location.hash.startsWith('#z='));
  const short = await first.evaluate(() => location.hash);
  assert.equal((await readlink(short)).source, source);
  const again = await newpage(short);
  assert.equal(await editortext(again), source);
  assert.equal(await text(again, '#listing'), listing);
  assert.equal(await text(again, '#listing'), sections(native(source).stdout).listing);
  // A link to another program, followed in the same tab.
  const other = 'main()\n  print(42)\n';
  await compiled(again, () => again.goto(origin + '/#src=' + Buffer.from(other).toString('base64url')));
  assert.equal(await editortext(again), other);
  assert.equal(await text(again, '#listing'), sections(native(other).stdout).listing);
});

// stalemarks: what shows the panes out of date: the panes marked, the header's status and
// the machine's.
const stalemarks = (page) => page.evaluate(() => ({
  panes: [...document.querySelectorAll('.pane.stale')].map((p) => p.id),
  status: document.getElementById('status').textContent,
  machine: document.getElementById('machine-status').textContent,
}));

test('Run and every step run what the editor holds: an edit goes out of date at once and is compiled', async () => {
  const page = await newpage();
  const listing = (source) => sections(native(source).stdout).listing;
  // An edit marks every pane out of date at once; Run at once runs the edit.
  await settext(page, 'main()\n  print(1)\n');
  assert.deepEqual(await stalemarks(page), {
    panes: ['layout-pane', 'trees-pane', 'listing-pane', 'object-pane', 'machine-pane'], status: 'edited: compiled once you pause',
    machine: 'out of date: the source has changed; it is compiled again before it runs',
  });
  await settled(page, () => page.click('#run'));
  assert.equal(await text(page, '#output'), '1');
  assert.match(await text(page, '#machine-status'), /^ended/);
  assert.equal(await text(page, '#listing'), listing('main()\n  print(1)\n'));
  assert.deepEqual((await stalemarks(page)).panes, []);
  // Typed, and left alone: it compiles by itself after the pause, and the machine is loaded
  // with it, ready.
  await page.click('.cm-line:nth-child(2)');
  await page.keyboard.press('End');
  await page.keyboard.type('\nprint(2)');
  assert.equal((await stalemarks(page)).panes.length, 5);
  await page.waitForSelector('#machine-pane[data-status="paused"]:not(.stale)');
  const edited = 'main()\n  print(1)\n  print(2)\n';
  assert.equal(await editortext(page), edited.slice(0, -1) + '\n');
  assert.equal(await text(page, '#listing'), listing(edited));
  assert.match(await text(page, '#status'), /^compiled: 1 function/);
  assert.match(await text(page, '#machine-status'), /^ready: pc 1 call\.main$/);
  // A step key at once after an edit steps the edit: F7 and F11 into main's first statement.
  await page.click('.cm-line:nth-child(3)');
  await page.keyboard.press('End');
  await page.keyboard.type('\nprint(3)');
  await page.click('header h1');
  await settled(page, () => page.keyboard.press('F11'));
  assert.match(await text(page, '#machine-status'), /^paused: line 2 /);
  await settled(page, () => page.click('#run'));
  assert.equal(await text(page, '#output'), '123');
  // An edit that does not compile leaves the machine without a program, saying why, and
  // nothing runs: not the program before it.
  const bad = 'main()\n  print(1 +\n';
  const why = native(bad).stdout.slice(native(bad).stdout.lastIndexOf('line ')).replace(/\n$/, '');
  await settext(page, bad);
  await page.click('header h1');
  await page.keyboard.press('F8');
  await page.waitForSelector('#machine-pane[data-status="none"]');
  assert.equal(await text(page, '#machine-status'), `no program: the compile failed: ${why}`);
  assert.equal(await text(page, '#output'), '');
  for (const id of ['run', 'step', 'instr']) assert.equal(await page.isDisabled(`#${id}`), true, id);
  // The editor's marks of the old compile (the colours, the pc's span) go with the edit.
  await settext(page, 'main()\n  x = 1\n  print(x)\n');
  await settled(page, () => page.click('#step'));
  assert.ok(await page.$$eval('.cm-line.lc', (ls) => ls.length) > 0);
  assert.equal(await page.$$eval('.cm-pcspan', (ls) => ls.length), 1);
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n');
  assert.deepEqual(await page.$$eval('.cm-line.lc, .cm-pcspan, .cm-pcline', (ls) => ls.length), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// breaklist: the breakpoints the machine pane lists, and the editor's lines with a dot.
const breaklist = (page) => page.evaluate(() => ({
  list: document.getElementById('breakpoint').textContent,
  dots: [...document.querySelectorAll('.cm-bpgutter .cm-gutterElement')].filter((g) => g.querySelector('.cm-bp:not(.cm-bpword)'))
    .map((g) => [...g.parentElement.children].indexOf(g)),
}));

test('breakpoints move with their lines as the learner edits; another program starts with none', async () => {
  const source = 'main()\n  x = 1\n  print(x)\n  x = 2\n  print(x)\n';
  const page = await newpage();
  await settext(page, source);
  await compiled(page, () => page.click('#compile'));
  // F9 on line 3, and a click on the listing's line of the second print's first word.
  await page.click('.cm-line:nth-child(3)');
  await page.keyboard.press('F9');
  const print2 = native(source, true).map.words.findIndex((w) => w?.line === 5);
  await page.click(`#listing .line[data-addr="${print2}"]`);
  assert.equal((await breaklist(page)).list, `breakpoints: line 3 \u00d7${print2} \u00d7`);
  // A line put in above them: the line's breakpoint is on line 4 at once, and after the
  // compile the word's is on the same word of line 6.
  await page.click('.cm-line:nth-child(1)');
  await page.keyboard.press('End');
  await page.keyboard.type('\ny = 0');
  assert.match((await breaklist(page)).list, /^breakpoints: line 4 \u00d7/);
  await settled(page, () => page.click('#run'));
  assert.match(await text(page, '#machine-status'), /^at a breakpoint: line 4 /);
  const words = native(await editortext(page) + '\n', true).map.words;
  const print2now = words.findIndex((w) => w?.line === 6);
  assert.equal((await breaklist(page)).list, `breakpoints: line 4 \u00d7${print2now} \u00d7`);
  await settled(page, () => page.click('#run'));
  assert.match(await text(page, '#machine-status'), new RegExp(`^at a breakpoint: line 6 \u00b7 pc ${print2now} `));
  assert.equal(await text(page, '#output'), '1');
  // The line deleted, its breakpoint goes with it.
  await page.click('.cm-line:nth-child(4)');
  await page.keyboard.press('End');
  await page.keyboard.press('Shift+ArrowUp');
  await page.keyboard.press('Shift+End');
  await page.keyboard.press('Delete');
  assert.equal((await breaklist(page)).list, `breakpoints: ${print2now} \u00d7`);
  // A program pasted over the whole text starts with none; so does an example.
  await page.keyboard.press('Control+A');
  await paste(page, source);
  assert.equal(await editortext(page), source.slice(0, -1) + '\n');
  assert.deepEqual(await breaklist(page), { list: '', dots: [] });
  await compiled(page, () => page.click('#compile'));
  await page.click('.cm-line:nth-child(2)');
  await page.keyboard.press('F9');
  assert.equal((await breaklist(page)).list, 'breakpoints: line 2 \u00d7');
  await settled(page, () => page.click('#examples button[data-example="factorial"]'));
  assert.deepEqual(await breaklist(page), { list: '', dots: [] });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the learner\'s own program is kept in the browser and offered back after an example', async () => {
  const mine = 'main()\n  print("mine")\n';
  const page = await newpage();
  assert.equal(await page.isHidden('#notice'), true);
  assert.equal(await page.isHidden('#kept'), true);
  // The list appears a moment after the first edit, and no button moves for it: a click
  // aimed at one meanwhile lands on it.
  const buttons = () => page.$$eval('header button, .toolbar button', (bs) => bs.map((b) => {
    const r = b.getBoundingClientRect();
    return `${b.id || b.textContent} ${r.x} ${r.y} ${r.width} ${r.height}`;
  }));
  const before = await buttons();
  await settext(page, mine);
  await page.waitForSelector('#kept', { state: 'visible' });
  assert.deepEqual(await buttons(), before);
  await compiled(page, () => page.click('#examples button[data-example="hello"]'));
  assert.match(await text(page, '#notice'), /^The example hello replaced your program; it is kept in this browser\./);
  await compiled(page, () => page.click('#notice button[data-kept]'));
  assert.equal(await editortext(page), mine);
  assert.equal(await page.isHidden('#notice'), true);
  // Edited further, it is kept as it is now, and an example's text is never kept.
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('  print(2)\n');
  await compiled(page, () => page.click('#examples button[data-example="count"]'));
  await compiled(page, () => page.click('#examples button[data-example="hello"]'));
  // A new tab of the same browser offers it back, and its list opens it.
  const again = await page.context().newPage();
  await again.goto(origin + '/');
  await again.waitForSelector('body[data-ready]');
  assert.match(await text(again, '#notice'), /^Your last program is kept in this browser\./);
  const options = await again.$$eval('#kept option', (os) => os.map((o) => o.textContent));
  assert.equal(options.length, 2);
  assert.match(options[1], /^main \(\d\d:\d\d\)$/);
  await compiled(again, () => again.selectOption('#kept', { index: 1 }));
  assert.equal(await editortext(again), mine + '  print(2)\n  ');
  assert.deepEqual(page.errors, []);
});

test('a program pasted over another keeps it; the kept are named by their first comment or functions', async () => {
  const linked = 'square(n)\n  return n * n\nmain()\n  print(square(3))\n';
  const page = await newpage('#src=' + Buffer.from(linked).toString('base64url'));
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await paste(page, '// Counts to three\nmain()\n  print(1, 2, 3)\n');
  await page.waitForFunction(() => document.querySelectorAll('#kept option').length === 3);
  const names = await page.$$eval('#kept option', (os) => os.slice(1).map((o) => o.textContent));
  assert.equal(names.length, 2);
  assert.match(names[0], /^Counts to three \(\d\d:\d\d\)$/);
  assert.match(names[1], /^square, main \(\d\d:\d\d\)$/);
  await compiled(page, () => page.selectOption('#kept', { index: 2 }));
  assert.equal(await editortext(page), linked.slice(0, -1) + '\n');
  assert.deepEqual(page.errors, []);
});

test('Share copies the link to the program as it stands, and says so', async () => {
  const page = await newpage();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  await settext(page, 'main()\n  print(7)\n');
  await compiled(page, () => page.click('#compile'));
  await page.click('.cm-line:nth-child(2)');
  await page.keyboard.press('F9');
  await page.click('#share');
  await page.waitForSelector('#shared:not([hidden])');
  assert.equal(await text(page, '#shared'), 'link copied');
  assert.match(await page.getAttribute('#share', 'title'), /^copy the link/);
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(link, page.url());
  // The link opens the program with its breakpoint, in a page of its own.
  const other = await newpage(new URL(link).hash);
  assert.equal(await editortext(other), 'main()\n  print(7)\n');
  assert.equal(await text(other, '#breakpoint'), 'breakpoints: line 2 \u00d7');
  // The next edit takes the word away.
  await page.click('.cm-content');
  await page.keyboard.type(' ');
  assert.equal(await page.isHidden('#shared'), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await other.context().close();
});

test('a link holds the input, the breakpoints and the turn beside the source', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'input.src')).toString();
  const input = fs.readFileSync(path.join(root, 'examples', 'input.input'), 'utf8');
  const first = await newpage();
  await compiled(first, () => first.click('#examples button[data-example="input"]'));
  await first.fill('#input', input);
  await first.fill('#slice', '7');
  const stmtline = source.split('\n').findIndex((l) => /^\s+\S/.test(l) && !l.trim().startsWith('//')) + 1;
  await first.click(`.cm-bpgutter .cm-gutterElement >> nth=${stmtline}`);
  const word = await first.$eval('#listing .line >> nth=-1', (l) => Number(l.dataset.addr));
  await first.click(`#listing .line[data-addr="${word}"]`);
  // The fields and breakpoints go into the address at once; the address is read in the
  // page, where it changes, and not from the browser's later word of it.
  await first.click('#compile');
  const hash = await first.evaluate(() => location.hash);
  assert.deepEqual(await readlink(hash), { source, input, lines: [stmtline], words: [word], turn: '7', step: 0, exercise: '' });
  const again = await newpage(hash);
  assert.equal(await editortext(again), source);
  assert.equal(await again.inputValue('#input'), input);
  assert.equal(await again.inputValue('#slice'), '7');
  assert.equal(await text(again, '#breakpoint'), `breakpoints: line ${stmtline} \u00d7${word} \u00d7`);
  assert.equal(await again.$$eval('.cm-bpgutter .cm-bp:not(.cm-bpword)', (e) => e.length), 1);
  assert.equal(await again.$$eval('.cm-bpgutter .cm-bpword', (e) => e.length), 1);
  await settled(again, () => again.click('#run'));
  assert.match(await text(again, '#machine-status'), new RegExp(`^at a breakpoint: line ${stmtline} `));
  // The input is what the program reads: run on to the end, as stackvm with it.
  await again.click('#breakpoint button >> nth=0');
  await again.click('#breakpoint button >> nth=0');
  await settled(again, () => again.click('#run'));
  assert.equal(await text(again, '#output'), fs.readFileSync(path.join(root, 'examples', 'input.expected'), 'utf8'));
  // A link whose parts cannot be read is no program: the default example opens.
  const broken = await newpage('#src=' + Buffer.from('main()\n').toString('base64url') + '&lines=x');
  assert.equal(await editortext(broken), fs.readFileSync(path.join(root, 'examples', 'factorial.src'), 'utf8'));
  assert.deepEqual(again.errors, []);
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
    // Every process the run made is listed, also those whose stack went to a later one.
    const trace = machine(native(fs.readFileSync(file('.src'))).object, ['--trace'], input).stderr;
    const made = tracefields(trace).reduce((m, l) => Math.max(m, Number(l[3] ?? 0)), 0);
    const numbers = await page.$$eval('#procs tr td:first-child', (tds) => tds.map((td) => Number(td.textContent.replace('\u25b6 ', ''))));
    assert.deepEqual(numbers, [...Array(made + 1).keys()], `${name}: process numbers`);
  }
  assert.deepEqual(page.errors, []);
});

test('stepping by instruction passes through the pcs and stack depths of stackvm --trace', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'factorial.src'));
  const object = native(source).object;
  const want = machine(object, ['--trace']);
  assert.equal(want.status, 0);
  const lines = tracefields(want.stderr);
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="factorial"]'));
  // Each pause stands before the instruction of the next trace line. The stack pane holds
  // as many words as the depth says.
  for (let i = 0; i < 80; i++) {
    const [pc, instr, depth] = lines[i];
    const c = await current(page);
    assert.deepEqual([c.pc, c.depth], [Number(pc), Number(depth)], `before instruction ${i + 1}`);
    assert.equal(stackwords(await stackrows(page)).length, Number(depth), `stack words before instruction ${i + 1}`);
    assert.ok((await text(page, '#machine-status')).includes(`pc ${pc} ${instr}`), `status before instruction ${i + 1}`);
    // The listing marks the pc (the startup words at 1 and 2 are not in it).
    const marked = await page.$$eval('#listing .line.pc', (ls) => ls.map((l) => l.dataset.addr));
    assert.ok(Number(pc) < 3 ? marked.length === 0 : marked.length >= 1 && marked.every((a) => a === pc), `marked ${marked} at pc ${pc}`);
    await settled(page, () => page.click('#instr'));
  }

  // Run to a clicked address: fact's first word after its fun, reached by fact(0), fact(1),
  // fact(2) and, the fourth time, by fact(1) called from fact(2), called from main with n 2.
  // The stack then shows three frames, each its function at its line, its local by name.
  await settled(page, () => page.click('#reset'));
  const fact = await page.$eval('#listing .line:has-text(":fact")', (l) => Number(l.dataset.addr));
  await page.click(`#listing .line[data-addr="${fact + 1}"]`);
  assert.equal(await text(page, '#breakpoint'), `breakpoints: ${fact + 1} \u00d7`);
  // The editor shows it too, as a ring on the line of its word (fact's test, line 3).
  const ringtop = await page.$eval('.cm-bpgutter .cm-bpword', (e) => e.closest('.cm-gutterElement').getBoundingClientRect().top);
  assert.equal(ringtop, await page.$eval('.cm-line:nth-child(3)', (e) => e.getBoundingClientRect().top));
  const hits = lines.map((l, j) => [l, j]).filter(([l]) => l[0] === String(fact + 1));
  for (let hit = 0; hit < 4; hit++) {
    await settled(page, () => page.click('#run'));
    assert.match(await text(page, '#machine-status'), new RegExp(`^at a breakpoint: line 3 \u00b7 pc ${fact + 1} .* \u00b7 ${hits[hit][1]} steps$`));
    assert.equal((await current(page)).depth, Number(hits[hit][0][2]));
  }
  const calls = await page.$$eval('#listing .line', (ls) => ls.filter((l) => l.textContent.includes('call.fact')).map((l) => l.dataset.addr));
  assert.equal(calls.length, 2);
  // fact(1)'s n is 1 and stands at line 3; fact(2) waits in its call on line 5, with n 2 and
  // the n it pushed for its n * fact(n - 1); main waits in its call on line 10. Each frame's
  // local lies just below its fp, the stack's first word (its base) is main's n.
  const rows = await stackrows(page);
  const fp = Number(/fp (\d+)$/.exec(rows[0])[1]);
  const base = Number(/sp (\d+)/.exec(await text(page, '#stack-of'))[1]) - 3;
  assert.equal(fp, base + 4);
  assert.deepEqual(rows, [
    `fact, line 3 \u00b7 called from line 5 (the call at ${calls[1]}), fp ${fp}`,
    ['n', '1', 'fp-1', String(fp - 1)],
    `fact, line 5 \u00b7 called from line 10 (the call at ${calls[0]}), fp ${fp - 2}`,
    ['n', '2', 'fp-1', String(fp - 3)],
    ['', '2', 'fp', String(fp - 2)],
    `main, line 10 \u00b7 called by the start-up code at 1, fp ${fp - 3}`,
    ['n', '2', 'fp-1', String(fp - 4)],
    `start \u00b7 fp ${fp - 4}`,
  ]);
  assert.deepEqual(page.errors, []);
});

// calldepths: the active calls of process 0 before each line of a trace, from its calls and
// returns.
// idle: waits until no move is on its way or queued, and returns where the machine stands:
// the step and the pc, as the timeline and the processes table show them.
async function idle(page) {
  await page.waitForSelector('#machine-pane[data-busy="0"]');
  return [await stepnow(page), (await current(page)).pc];
}

test('every press counts: keys and clicks that come while a step is drawn are queued in order', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'factorial.src'));
  const lines = tracefields(machine(native(source).object, ['--trace']).stderr);
  const at = (k) => [k, Number(lines[k][0])]; // step k stands before the instruction of trace line k + 1
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="factorial"]'));
  await page.click('header h1');
  // Pressed as fast as the keyboard sends them, none waiting for the step before.
  for (let i = 0; i < 25; i++) await page.keyboard.press('F7');
  assert.deepEqual(await idle(page), at(25));
  for (let i = 0; i < 10; i++) await page.click('#instr');
  assert.deepEqual(await idle(page), at(35));
  for (let i = 0; i < 25; i++) await page.keyboard.press('Shift+F7');
  assert.deepEqual(await idle(page), at(10));
  // Presses in one go, all of them before the machine can answer the first, and in order:
  // six forward, two back, the letters outside a text too.
  const burst = (keys, repeat = false) => page.evaluate(([ks, r]) => {
    for (const k of ks) document.body.dispatchEvent(new KeyboardEvent('keydown', { key: k.replace('Shift+', ''), shiftKey: k.startsWith('Shift+'), repeat: r, bubbles: true }));
  }, [keys, repeat]);
  await burst(['F7', 'F7', 'i', 'F7', 'F7', 'Shift+F7', 'i', 'u', 'i']);
  assert.deepEqual(await idle(page), at(15));
  // A key held down steps on, one step each time the machine is ready for it; the repeats
  // that come while a step is on its way are not kept, so letting go stops at once.
  await page.keyboard.down('F7');
  assert.deepEqual(await idle(page), at(16));
  for (let i = 0; i < 4; i++) {
    await page.keyboard.down('F7');
    await idle(page);
  }
  assert.deepEqual(await idle(page), at(20));
  await burst(Array(20).fill('F7'), true);
  await page.keyboard.up('F7');
  assert.deepEqual(await idle(page), at(21));
  // Stop drops what is queued: a Run, then steps pressed meanwhile, are ended by Escape.
  await burst(['F7', 'F7', 'F7', 'Escape']);
  assert.deepEqual(await idle(page), at(22));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

function calldepths(lines) {
  const depths = [];
  let d = 0;
  for (const [, instr] of lines) {
    depths.push(d);
    if (instr.startsWith('call.')) d++;
    else if (instr.startsWith('ret.')) d--;
  }
  return depths;
}

test('Step, Step over and Step out stop where the map and the trace say', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'factorial.src'));
  const { object, map } = native(source, true);
  const lines = tracefields(machine(object, ['--trace']).stderr);
  const depth = calldepths(lines);
  const pcs = lines.map((l) => Number(l[0]));
  // A statement begins at each word the map marks so, but for a jump to another such word
  // (into a loop's test, on the same line), where no step stops.
  const jumpto = (j) => Number(/^jmp\.L(\d+)$/.exec(lines[j][1])?.[1] ?? 0);
  const stmt = (j) => !!map.words[pcs[j]]?.stmt && !map.words[jumpto(j)]?.stmt;
  // Where each kind of step from trace line i ends: the next statement (Step), the next
  // statement with no more calls active (Step over), the first word with fewer (Step out).
  const ends = {
    step: (i) => pcs.findIndex((_, j) => j > i && stmt(j)),
    over: (i) => pcs.findIndex((_, j) => j > i && stmt(j) && depth[j] <= depth[i]),
    out: (i) => pcs.findIndex((_, j) => j > i && depth[j] < depth[i]),
  };
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="factorial"]'));
  const src = source.toString().split('\n');
  let i = 0;
  // Into main and fact(0), over its return and over fact(1); into fact(2) and the fact(1)
  // it calls, out of both; over a turn of the loop; into fact(4) and out of it.
  const plan = ['step', 'step', 'step', 'step', 'step', 'over', 'step', 'step', 'over', 'over', 'step', 'step',
    'step', 'step', 'step', 'out', 'out', 'over', 'over', 'over', 'over', 'step', 'step', 'step', 'out'];
  const keys = { step: 'F11', over: 'F10', out: 'Shift+F11' };
  for (const [k, how] of plan.entries()) {
    const j = ends[how](i);
    assert.ok(j > i, `${how} from trace line ${i}`);
    // By the button, or by its key with the focus outside the editor.
    await settled(page, () => (k % 2 ? page.keyboard.press(keys[how]) : page.click(`#${how}`)));
    const w = map.words[pcs[j]];
    assert.match(await text(page, '#machine-status'), new RegExp(`^paused: line ${w.line} \u00b7 pc ${pcs[j]} \\S+ \u00b7 ${j} steps$`), `${how} ${k} from ${i}`);
    // The editor marks the span of the word that runs next, and its line in the gutter.
    const span = src.slice(w.line - 1, w.endline).join('\n').slice(w.col - 1, (w.endline > w.line ? src.slice(w.line - 1, w.endline - 1).join('\n').length + 1 : 0) + w.endcol);
    assert.equal(await page.$$eval('.cm-pcspan', (es) => es.map((e) => e.textContent).join('\n')), span, `span after ${how} ${k}`);
    assert.equal(await page.$eval('.cm-bpgutter .cm-pcmark', (e) => e.closest('.cm-gutterElement').getBoundingClientRect().top), await page.$eval(`.cm-line:nth-child(${w.line})`, (e) => e.getBoundingClientRect().top));
    i = j;
  }
  await settled(page, () => page.click('#run'));
  assert.match(await text(page, '#machine-status'), /^ended/);
  assert.deepEqual(page.errors, []);
});

test('a breakpoint on a source line stops each time the line is reached, and is kept in the listing too', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'forward.src'));
  const { object, map } = native(source, true);
  const lines = tracefields(machine(object, ['--trace']).stderr);
  const pcs = lines.map((l) => Number(l[0]));
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="forward"]'));
  // A click in the gutter of line 13 (isodd's "return 0") and of line 22's print.
  const gutterline = (n) => page.click(`.cm-bpgutter .cm-gutterElement >> nth=${n}`);
  await gutterline(13);
  await gutterline(22);
  assert.equal(await text(page, '#breakpoint'), 'breakpoints: line 13 \u00d7line 22 \u00d7');
  assert.equal(await page.$$eval('.cm-bpgutter .cm-bp', (e) => e.length), 2);
  // Both are marked in the listing at their statement's first word.
  const first = (n) => map.words.findIndex((w) => w && w.stmt && w.line === n);
  assert.deepEqual(await page.$$eval('#listing .line.bpline', (ls) => [...new Set(ls.map((l) => Number(l.dataset.addr)))]), [first(22), first(13)].sort((x, y) => x - y));
  // Each run stops at the next time one of the two lines is reached.
  const stops = pcs.map((pc, j) => [pc, j]).filter(([pc]) => pc === first(13) || pc === first(22));
  assert.ok(stops.length >= 4);
  for (const [pc, j] of stops.slice(0, 4)) {
    await settled(page, () => page.click('#run'));
    assert.match(await text(page, '#machine-status'), new RegExp(`^at a breakpoint: line ${map.words[pc].line} \u00b7 pc ${pc} .* \u00b7 ${j} steps$`));
  }
  // A line without a statement takes no breakpoint; a breakpoint is cleared from the list.
  await gutterline(3);
  assert.match(await text(page, '#machine-status'), /^line 3 has no statement to stop at$/);
  await page.click('#breakpoint button[data-line="13"]');
  assert.equal(await text(page, '#breakpoint'), 'breakpoints: line 22 \u00d7');
  assert.equal(await page.$$eval('.cm-bpgutter .cm-bp', (e) => e.length), 1);
  // F9 sets one on the editor's line.
  await page.click('.cm-line >> nth=7');
  await page.keyboard.press('F9');
  assert.equal(await text(page, '#breakpoint'), 'breakpoints: line 8 \u00d7line 22 \u00d7');
  // A loop's line stops at its test, each turn: not at the jump into the test, which stands
  // on the line too and runs once.
  await page.click('#breakpoint button[data-line="8"]');
  await page.click('#breakpoint button[data-line="22"]');
  await gutterline(18);
  const onloop = map.words.map((w, a) => (w && w.stmt && w.line === 18 ? a : 0)).filter((a) => a);
  assert.equal(onloop.length, 2);
  const test = onloop[1];
  const turns = pcs.map((pc, j) => [pc, j]).filter(([pc]) => pc === test);
  assert.equal(turns.length, 7);
  await settled(page, () => page.click('#reset'));
  for (const [, j] of turns) {
    await settled(page, () => page.click('#run'));
    assert.match(await text(page, '#machine-status'), new RegExp(`^at a breakpoint: line 18 \u00b7 pc ${test} .* \u00b7 ${j} steps$`));
  }
  await settled(page, () => page.click('#run'));
  assert.match(await text(page, '#machine-status'), /^ended/);
  assert.deepEqual(page.errors, []);
});

test('the stack pane names every frame and local, and reads an address as what it points at', async () => {
  const source = 'squares[5]\ntotal\n\nsum(a, b)\n  s = a + b\n  return s\n\nmain()\n  i = 0\n  while (i < 5)\n' +
    '    squares[i] = i * i\n    i = i + 1\n  p = &squares[3]\n  q = &total\n  total = sum(*p, 7)\n  print(total)\n';
  const { map } = native(source, true);
  const page = await newpage();
  await settext(page, source);
  await settled(page, () => page.click('#compile'));
  await page.click('.cm-bpgutter .cm-gutterElement >> nth=6'); // line 6: return s
  await settled(page, () => page.click('#run'));
  assert.match(await text(page, '#machine-status'), /^at a breakpoint: line 6 /);
  const sum = map.funs.find((f) => f.name === 'sum');
  const main = map.funs.find((f) => f.name === 'main');
  const rows = await stackrows(page);
  // sum's parameters and local by name with their values, their offsets from the map.
  const off = (f, name) => `fp-${f.locals.find((l) => l.name === name).offset}`;
  assert.match(rows[0], /^sum, line 6 \u00b7 called from line \d+ \(the call at \d+\), fp \d+$/);
  assert.deepEqual(rows.slice(1, 4).map((r) => r.slice(0, 3)), [['a', '9', off(sum, 'a')], ['b', '7', off(sum, 'b')], ['s', '16', off(sum, 's')]]);
  const m = rows.findIndex((r) => typeof r === 'string' && r.startsWith('main'));
  assert.match(rows[m], /^main, line 15 \u00b7 called by the start-up code at 1, fp \d+$/);
  const mainwords = rows.slice(m + 1).filter((r) => Array.isArray(r) && r[0]);
  assert.deepEqual(mainwords.map((r) => r.slice(0, 3)), ['i', 'p', 'q'].map((n) => [n, mainwords.find((r) => r[0] === n)[1], off(main, n)]));
  assert.equal(mainwords.find((r) => r[0] === 'i')[1], '5');
  // The globals by name, the array's elements in a row.
  const globals = await page.$$eval('#globals tr', (trs) => trs.slice(1).map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));
  assert.deepEqual(globals.map((g) => g[0]), ['squares[5]', 'total']);
  assert.deepEqual(await page.$$eval('#globals .el', (es) => es.map((e) => e.textContent)), ['0', '1', '4', '9', '16']);
  // p holds the address of squares[3], q that of total: so the hover reads them.
  const at = await page.$$eval('#globals .el', (es) => es.map((e) => e.title));
  const base = Number(/at (\d+)/.exec(at[0])[1]);
  assert.equal(mainwords.find((r) => r[0] === 'p')[1], String(base + 3));
  for (const [name, what] of [['p', '&squares[3]'], ['q', '&total']]) {
    await page.hover(`#stack tr.word:has(td.name:text-is("${name}")) td.value`);
    assert.equal(await text(page, '#tip'), `${mainwords.find((r) => r[0] === name)[1]} is ${what}`);
  }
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
  assert.match(await text(page, '#machine-status'), new RegExp(`^at a breakpoint: line \\d+ \u00b7 pc ${body} .* in process 1 \u00b7 ${first} steps$`));
  assert.deepEqual(await current(page), { number: 1, state: 'ready', pc: body, depth: 0, calls: 0 });
  const procs = await page.$$eval('#procs tr td:first-child', (tds) => tds.map((td) => td.textContent.replace('\u25b6 ', '')));
  assert.deepEqual(procs, ['0', '1']);
  // sum's frame, shared: its one local, k, is 0 for the first worker, and lies on process
  // 0's stack; the process's own stack, at the end of memory, is empty.
  const rows = await stackrows(page);
  assert.match(rows[0], /^sum, shared frame, line \d+ \u00b7 fp \d+$/);
  assert.equal(rows[1], 'on the stack of the process that started this one');
  assert.deepEqual(rows[2].slice(0, 3), ['k', '0', 'fp-1']);
  assert.equal(rows.length, 3);
  const fp = Number(/fp (\d+)$/.exec(rows[0])[1]);
  assert.equal(Number(rows[2][3]), fp - 1);
  assert.match(await text(page, '#stack-of'), new RegExp(`^process 1: 0 words, sp \\d+, fp ${fp}$`));
});

test('the trace and the turns are those of stackvm, each line with its place from the map', async () => {
  const page = await newpage();
  for (const [name, slice] of [['factorial', ''], ['pingpong', '7'], ['parallel', '1']]) {
    const { object, map } = native(fs.readFileSync(path.join(root, 'examples', name + '.src')), true);
    const want = machine(object, ['--trace', ...(slice ? ['--slice', slice] : [])], '', map.text);
    assert.match(want.stderr, /^1\tcall\.main\t0\t-\n3\tfun\.\d+\t0\t\d+:1\n/);
    await settled(page, () => page.click(`#examples button[data-example="${name}"]`));
    await page.fill('#slice', slice);
    await page.check('#trace');
    await settled(page, () => page.click('#run'));
    assert.equal(await text(page, '#trace-lines'), want.stderr, `${name}: trace`);
    assert.equal(await text(page, '#output'), want.stdout, `${name}: output`);
    await page.uncheck('#trace');
  }
});

test('output, errors and turns are stackvm\'s to the byte, on the fast path and off it', async () => {
  // Two processes that print without yielding: how their letters interleave is the turn's.
  const turns = 'syscall()\nrun(a)\n  syscall(14, a)\n\ncount(c, n)\n  i = 0\n  while (i < n)\n    syscall(6, c)\n    i = i + 1\n' +
    '  print(syscall(16), 100 / (n - 33))\n\nmain()\n  run(count("a", 40))\n  run(count("b", 33))\n  print("main ")\n';
  const file = (name, ext) => fs.readFileSync(path.join(root, name + ext));
  const cases = [
    // [what, source, input, slice, path]
    ['turns of 3', turns, '', '3', 'checked'],
    ['turns of 1', turns, '', '1', 'checked'],
    ['turns of the default', turns, '', '', 'checked'],
    ['a program reading its input', file('examples/input', '.src'), file('examples/input', '.input').toString(), '', 'fast'],
    ['input cut short', file('examples/input', '.src'), '3 1 2', '', 'fast'],
    ['a program printing much', file('bench/vm/strings', '.src'), '', '', 'fast'],
    ['a string running out of memory', 'syscall()\nmain()\n  i = 0\n  while (i < 100000)\n    i = i + 1\n  print(i)\n  syscall(6, 0 - 1)\n', '', '', 'fast'],
  ];
  const page = await newpage();
  await page.uncheck('#check'); // the plain machine, whose runs take the translated code
  for (const [what, source, input, slice, want] of cases) {
    const { object, map } = native(source, true);
    const vm = machine(object, slice ? ['--slice', slice] : [], input, map.text);
    await settext(page, source.toString());
    await page.fill('#input', input);
    await page.fill('#slice', slice);
    await settled(page, () => page.keyboard.press('Control+Enter'));
    assert.equal(await page.getAttribute('#machine-pane', 'data-path'), want, what);
    // A long output is shown by its tail, with the count of all of it.
    const shown = await text(page, '#output');
    const note = /^the last (\d+) of (\d+) bytes$/.exec(await text(page, '#output-count'));
    if (note) {
      assert.deepEqual([shown.length, Number(note[2])], [Number(note[1]), vm.stdout.length], `${what}: output`);
      assert.ok(vm.stdout.endsWith(shown), `${what}: output`);
    } else assert.equal(shown, vm.stdout, `${what}: output`);
    if (vm.status === 0) {
      assert.match(await text(page, '#machine-status'), /^ended/, what);
      assert.equal(await page.isHidden('#machine-error'), true, what);
    } else assert.equal(await text(page, '#machine-error'), vm.stderr.replace(/\n$/, ''), what);
  }
  await page.fill('#slice', '');
  await page.fill('#input', '');
  assert.deepEqual(page.errors, []);
});

test('a run-time error shows what stackvm prints with the map, its span marked, its calls linked', async () => {
  const cases = [
    ['main()\n  x = 0\n  print("before ")\n  print(1 / x)\n', ''],
    ['syscall()\nrun(a)\n  syscall(14, a)\n\nboom(d)\n  print("in ", syscall(16), " ")\n  print(5 / d)\n\nmain()\n  run(boom(0))\n', ''],
    ['ratio(a, b)\n  return a / b\n\nmean(n)\n  return ratio(n, n - 3)\n\nmain()\n  print(mean(3))\n', ''],
    ['main()\n  i = 0\n  while (1)\n    i = i + 1\n', '1000'],
    ['syscall()\nmain()\n  syscall(99)\n', ''],
    ['f(n)\n  return f(n + 1)\n\nmain()\n  f(0)\n', ''],
    ['// \u00e9t\u00e9\nf(s, t)\n  print(s, "\u00e9", t / 0)\n\nmain()\n  f(1, 2)\n', ''],
  ];
  const page = await newpage();
  for (const [source, limit] of cases) {
    const { object, map } = native(source, true);
    const bare = machine(object, limit ? ['--max-steps', limit] : []);
    const want = machine(object, limit ? ['--max-steps', limit] : [], '', map.text);
    assert.equal(want.status, 1, source);
    const errpc = Number(/at pc (\d+)/.exec(want.stderr)[1]);
    await settext(page, source);
    await page.fill('#limit', limit);
    // Ctrl-Enter compiles and runs.
    await settled(page, () => page.keyboard.press('Control+Enter'));
    // Without the map stackvm prints the first line alone; with it, the place, the source
    // line and its carets, and the chain of calls: the page shows all of it.
    assert.equal(want.stderr.split('\n')[0], bare.stderr.replace(/\n$/, ''));
    assert.equal(await text(page, '#machine-error'), want.stderr.replace(/\n$/, ''), source);
    assert.equal(await page.isVisible('#machine-error'), true);
    assert.equal(await text(page, '#output'), want.stdout, source);
    assert.match(await text(page, '#machine-status'), /^failed/);
    const marked = await page.$$eval('#listing .line.errpc', (ls) => ls.map((l) => Number(l.dataset.addr)));
    assert.ok(marked.length >= 1 && marked.every((a) => a === errpc), `${source}: marked ${marked}, want ${errpc}`);
    // Each place of the chain is a link to its line.
    const places = want.stderr.split('\n').filter((l) => /^prog\.src:\d+:\d+: in /.test(l));
    const links = await page.$$eval('#machine-error a.chain', (as) => as.map((a) => [a.textContent, Number(a.dataset.line)]));
    assert.deepEqual(links, places.map((p) => [p, Number(p.split(':')[1])]), source);
    if (source.startsWith('f(n)')) assert.match(want.stderr, /\n\.\.\. \d+ calls left out \.\.\.\n/);
    // The editor marks the failing word's span, with all of it below its line.
    const w = map.words[errpc];
    const src = source.split('\n');
    assert.equal(w.line, w.endline);
    const bytes = Buffer.from(src[w.line - 1]);
    assert.equal(await page.$$eval('.cm-errspan', (es) => es.map((e) => e.textContent).join('')), bytes.subarray(w.col - 1, w.endcol).toString());
    assert.equal(await text(page, '.cm-errtext'), want.stderr.replace(/\n$/, ''));
  }
  // A link of the chain puts the editor's cursor on its line.
  await settext(page, cases[2][0]);
  await settled(page, () => page.keyboard.press('Control+Enter'));
  await page.click('#machine-error a.chain >> nth=1');
  assert.equal(await page.$eval('.cm-activeLine', (l) => l.textContent), '  return ratio(n, n - 3)');
  await page.fill('#limit', '');
  assert.deepEqual(page.errors, []);
});

test('the check is on at first: an access it refuses shows stackvm --check\'s error; without it the run is stackvm\'s', async () => {
  const cases = [
    // [source, whether the check refuses it]
    ['sq[10]\n\nmain()\n  i = 0\n  while (i <= 10)\n    sq[i] = i * i\n    i = i + 1\n  print(sq[9], "\\n")\n', true],
    ['newcounter()\n  c = 0\n  return &c\n\nmain()\n  p = newcounter()\n  print("at ")\n  *p = *p + 1\n', true],
    ['swap(p, q)\n  t = *p\n  *p = *q\n  *q = t\n\nmain()\n  a = 1\n  b = 2\n  swap(a, b)\n', true],
    ['v[4]\n\nsum(p, n)\n  s = 0\n  while (n > 0)\n    n = n - 1\n    s = s + p[n]\n  return s\n\nmain()\n  v[3] = 5\n  x = 2\n  q = &x\n  s = "ab"\n  print(sum(&v[1], 3) + *q, " ", s[1], "\\n")\n', false],
  ];
  const page = await newpage();
  assert.equal(await page.isChecked('#check'), true);
  for (const [source, refused] of cases) {
    const { object, map } = native(source, true);
    const plain = machine(object, [], '', map.text), checked = machine(object, ['--check'], '', map.text);
    assert.equal(checked.status === 1 && plain.status === 0, refused, source);
    await settext(page, source);
    for (const on of [true, false]) {
      await page.setChecked('#check', on);
      await settled(page, () => page.keyboard.press('Control+Enter'));
      const want = on ? checked : plain, what = `${source} ${on ? 'checked' : 'not checked'}`;
      assert.equal(await text(page, '#output'), want.stdout, what);
      if (want.status === 0) assert.equal(await page.isHidden('#machine-error'), true, what);
      else assert.equal(await text(page, '#machine-error'), want.stderr.replace(/\n$/, ''), what);
      assert.match(await text(page, '#machine-status'), want.status === 0 ? /^ended/ : /^failed/, what);
      assert.equal(await text(page, '#machine-check'), on ? '' : '\u00b7 addresses not checked', what);
      // A checked run keeps to the checked path, the check's tags beside it.
      if (on) assert.equal(await page.getAttribute('#machine-pane', 'data-path'), 'checked', what);
    }
  }
  await page.check('#check');
  assert.deepEqual(page.errors, []);
});

test('the processes table is drawn while a run goes on, and as it stands when stopped', async () => {
  // Players join one by one, a long count apart, and pass the turn round for ever.
  const source = `syscall()
run(a)
  syscall(14, a)

turn
players

player(me)
  while (1)
    while (turn != me)
      syscall(15)
    turn = me - me / players * players + 1

later()
  i = 0
  while (i < 3000000)
    j = 0
    while (j < 10)
      j = j + 1
    i = i + 1
  players = players + 1

main()
  turn = 1
  later()
  run(player(1))
  later()
  run(player(2))
`;
  const page = await newpage();
  await settext(page, source);
  await page.keyboard.press('Control+Enter');
  // While the status says running, the table has the players started so far, one at a time.
  const shown = (numbers) => page.waitForFunction((want) => {
    const running = document.getElementById('machine-status').classList.contains('running');
    const rows = [...document.querySelectorAll('#procs tr td:first-child')].map((td) => td.textContent.replace('\u25b6 ', ''));
    return running && String(rows) === want;
  }, String(numbers), { timeout: 30000 });
  await shown([0, 1]);
  await shown([0, 1, 2]);
  await settled(page, () => page.click('#stop'), 5000);
  assert.match(await text(page, '#machine-status'), /^stopped: /);
  const rows = await page.$$eval('#procs tr td:first-child', (tds) => tds.map((td) => td.textContent.replace('\u25b6 ', '')));
  assert.deepEqual(rows, ['0', '1', '2']);
  const c = await current(page);
  assert.equal(await page.$$eval('#procs tr.cur', (trs) => trs.length), 1);
  if (c.number > 0) assert.match(await text(page, '#machine-status'), new RegExp(`in process ${c.number} `));
  assert.deepEqual(page.errors, []);
});

test('a program that loops for ever is stopped by Stop and by the step limit', async () => {
  const source = 'main()\n  i = 0\n  while (1)\n    i = i + 1\n';
  const object = native(source).object;
  const loop = sections(native(source).stdout).listing.split('\n').filter((l) => /^\d+ /.test(l)).map((l) => parseInt(l));
  const page = await newpage();
  await page.uncheck('#check'); // the plain machine, whose runs take the translated code
  await settext(page, source);
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => /^running \u00b7 [1-9]/.test(document.getElementById('machine-status').textContent));
  // The loop runs in the translated code, and the page answers meanwhile: keys typed in the
  // editor and in the input show, the step count goes on rising.
  assert.equal(await page.getAttribute('#machine-pane', 'data-path'), 'fast');
  const steps = async () => Number(/(\d+) steps/.exec(await text(page, '#machine-status'))[1]);
  const first = await steps();
  await page.click('.cm-content');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('  // typed while running');
  assert.equal(await editortext(page), source + '  // typed while running');
  await page.fill('#input', 'typed while running');
  assert.equal(await page.inputValue('#input'), 'typed while running');
  // The typed text is compiled after a pause, to the same object file, and a move waits for
  // that compile, which redraws the stopped machine: waited for here, so that each settled
  // below ends on its own move's report.
  await page.waitForSelector('#status:not(.stale)');
  await page.waitForFunction((n) => Number(/(\d+) steps/.exec(document.getElementById('machine-status').textContent)[1]) > n, first);
  assert.equal(await page.isEnabled('#stop'), true);
  await settled(page, () => page.click('#stop'), 5000);
  assert.match(await text(page, '#machine-status'), /^stopped: line [34] \u00b7 pc \d+ /);
  const c = await current(page);
  assert.ok(loop.includes(c.pc), `stopped at ${c.pc}`);
  assert.equal(await page.isEnabled('#stop'), false);
  // The stopped machine goes on, a step at a time.
  const stopped = await steps();
  await settled(page, () => page.click('#instr'));
  assert.equal(await steps(), stopped + 1);
  // The step limit, from the start again: the error of stackvm --max-steps.
  await page.fill('#limit', '250000');
  await settled(page, () => page.click('#reset'));
  await settled(page, () => page.click('#run'));
  const { map } = native(source, true);
  assert.equal(await text(page, '#machine-error'), machine(object, ['--max-steps', '250000'], '', map.text).stderr.replace(/\n$/, ''));
  await page.fill('#limit', '12x');
  await page.click('#run');
  assert.equal(await text(page, '#machine-error'), '--max-steps needs a number, not 12x');
  assert.deepEqual(page.errors, []);
});

test('on the fast path a run stops at the step limit and at a breakpoint where stackvm does', async () => {
  // fib(32) of bench/vm: 77540710 instructions, most of them calls and returns.
  const source = fs.readFileSync(path.join(root, 'bench', 'vm', 'fib.src'));
  const object = native(source).object;
  const page = await newpage('#src=' + source.toString('base64url'));
  await page.waitForSelector('#machine-pane[data-status="paused"]');
  // The plain machine, whose runs take the translated code: loaded again without the check.
  await page.uncheck('#check');
  await settled(page, () => page.click('#reset'));
  await page.waitForSelector('#machine-pane[data-status="paused"][data-path="fast"]');
  const steps = async () => Number(/(\d+) steps?$/.exec(await text(page, '#machine-status'))[1]);
  // Limits that end the run after its first words, inside calls and returns, one short of
  // the end, at the end.
  for (const limit of [1, 2, 3, 7, 1000, 123457, 5000001, 77540709, 77540710]) {
    const want = machine(object, ['--max-steps', String(limit)]);
    await page.fill('#limit', String(limit));
    await settled(page, () => page.click('#reset'));
    await settled(page, () => page.click('#run'));
    assert.equal(await text(page, '#output'), want.stdout, `output, --max-steps ${limit}`);
    if (want.status === 0) {
      assert.match(await text(page, '#machine-status'), /^ended/, `--max-steps ${limit}`);
    } else {
      assert.equal((await text(page, '#machine-error')).split('\n')[0], want.stderr.split('\n')[0], `--max-steps ${limit}`);
      assert.equal(await steps(), limit, `steps, --max-steps ${limit}`);
    }
  }
  await page.fill('#limit', '');
  // A breakpoint on fib's first word after its fun, and one on the word after its first
  // call: each stop where the trace has that word, after as many instructions.
  const trace = tracefields(machine(object, ['--trace', '--max-steps', '3000']).stderr);
  const fib = await page.$eval('#listing .line:has-text(":fib")', (l) => Number(l.dataset.addr));
  const after = await page.$$eval('#listing .line', (ls) => Number(ls.find((l) => l.textContent.includes('call.fib') &&
    Number(l.dataset.addr) > Number(ls.find((m) => m.textContent.includes(':fib')).dataset.addr)).dataset.addr) + 1);
  await settled(page, () => page.click('#reset'));
  for (const a of [fib + 1, after]) await page.click(`#listing .line[data-addr="${a}"]`);
  const hits = trace.map((l, j) => [Number(l[0]), j, Number(l[2])]).filter(([pc, j]) => j > 0 && (pc === fib + 1 || pc === after));
  for (const [pc, j, depth] of hits.slice(0, 12)) {
    await settled(page, () => page.click('#run'));
    assert.match(await text(page, '#machine-status'), /^at a breakpoint/);
    assert.equal(await steps(), j, `the stop at pc ${pc}`);
    const c = await current(page);
    assert.deepEqual([c.pc, c.depth], [pc, depth], `the stop after ${j} instructions`);
  }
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
  await page.uncheck('#check'); // the plain machine, whose runs take the translated code
  const steps = async () => Number(/(\d+) steps/.exec(await text(page, '#machine-status'))[1]);
  for (const [what, source, trace] of cases) {
    const loop = sections(native(source).stdout).listing.split('\n').filter((l) => /^\d+ /.test(l)).map((l) => parseInt(l));
    await settext(page, source);
    await page[trace ? 'check' : 'uncheck']('#trace');
    await page.keyboard.press('Control+Enter');
    // Run until more has been printed (or traced) than the pane keeps: by this run, whose
    // load clears what the one before printed (until then the status is out of date).
    await page.waitForFunction((sel) => document.getElementById(sel).textContent.startsWith('the last') &&
      /^running/.test(document.getElementById('machine-status').textContent), trace ? 'trace-count' : 'output-count', { timeout: 30000 });
    assert.match(await text(page, '#machine-status'), /^running/, what);
    assert.equal(await page.getAttribute('#machine-pane', 'data-path'), trace ? 'checked' : 'fast', what);
    await page.click('#input');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('keys');
    assert.equal(await page.inputValue('#input'), 'keys', what);
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('  // keys');
    assert.equal(await editortext(page), source + '  // keys', what);
    // Scrolled back, the output stays where the reader put it while more comes.
    const box = page.locator('#output').locator('..');
    await box.hover();
    await page.mouse.wheel(0, -3000);
    await box.evaluate((b) => new Promise((done) => {
      const check = () => (b.scrollTop + b.clientHeight < b.scrollHeight - 100 ? done() : requestAnimationFrame(check));
      check();
    }));
    const printed = () => Number(/ of (\d+) bytes$/.exec(document.getElementById('output-count').textContent)[1]);
    await page.waitForFunction((n) => Number(/ of (\d+) bytes$/.exec(document.getElementById('output-count').textContent)[1]) > n,
      await page.evaluate(printed));
    assert.ok(await box.evaluate((b) => b.scrollTop + b.clientHeight < b.scrollHeight - 100), `${what}: still scrolled back once more came`);
    await settled(page, () => page.click('#stop'), 5000);
    assert.match(await text(page, '#machine-status'), /^stopped: line \d+ \u00b7 pc \d+ /, what);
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

// paused: a page at a breakpoint in isodd, reached for the fourth time: main, iseven, isodd,
// iseven and isodd called one in another, each frame on the stack. Opened by its address,
// so no pointer hovers anywhere and the picture comes out the same from run to run.
async function paused(size, scheme) {
  const source = fs.readFileSync(path.join(root, 'examples', 'forward.src'));
  const context = await browser.newContext({ viewport: size, colorScheme: scheme });
  context.on('request', (r) => requests.push(r.url()));
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(origin + '/#src=' + source.toString('base64url') + '&lines=13');
  await page.waitForSelector('#machine-pane[data-status="paused"]');
  for (let hit = 0; hit < 2; hit++) await settled(page, () => page.click('#run'));
  assert.equal((await current(page)).calls, 5);
  await page.mouse.move(0, 0);
  return page;
}

// boxesof: the bounding boxes of what matches sel, as { id, x, y, right, bottom }.
const boxesof = (page, sel) => page.$$eval(sel, (es) => es.map((e) => {
  const r = e.getBoundingClientRect();
  return { id: e.id || e.textContent.trim().slice(0, 20), x: r.x, y: r.y, right: r.right, bottom: r.bottom, w: r.width, h: r.height };
}));

test('going back shows every pane as it stood going forward, in every example', async () => {
  const page = await newpage();
  // A mix of steps forward, each one's panes noted; then on to the end, and back to each by
  // the timeline, in an order of its own; Step back and Back instruction from the steps
  // taken going forward land where the step before them stood; going forward again from
  // there gives the same. One example traced, so that the trace pane comes back too.
  const plan = ['instr', 'instr', 'instr', 'step', 'step', 'step', 'step', 'instr', 'step'];
  for (const name of examples) {
    await settled(page, () => page.click(`#examples button[data-example="${name}"]`));
    const input = path.join(root, 'examples', name + '.input');
    await page.fill('#input', fs.existsSync(input) ? fs.readFileSync(input, 'utf8') : '');
    await page.setChecked('#trace', name === 'pointers');
    const seen = [];
    const note = async (how) => seen.push({ how, steps: await stepnow(page), panes: await panes(page) });
    await settled(page, () => page.click('#reset'));
    await note('start');
    for (const how of plan) {
      await settled(page, () => page.click(`#${how}`));
      await note(how);
      if (!seen.at(-1).panes.status.startsWith('paused')) break;
    }
    if (seen.at(-1).panes.status.startsWith('paused')) await settled(page, () => page.click('#run'));
    const end = { steps: await stepnow(page), panes: await panes(page) };
    assert.match(end.panes.status, /^(ended|failed)/, name);
    assert.equal(await page.$eval('#timeline', (t) => Number(t.max)), end.steps, `${name}: the timeline spans the run`);
    for (let n = 0; n < seen.length; n++) {
      const want = seen[(n * 5 + 3) % seen.length];
      if (want.steps === (await stepnow(page))) continue;
      await totimeline(page, want.steps);
      assert.deepEqual(await panes(page), want.panes, `${name}: back to step ${want.steps}`);
    }
    await totimeline(page, end.steps);
    assert.deepEqual(await panes(page), end.panes, `${name}: on to the end`);
    // Step back from each step by statement that followed one, and Back instruction from
    // each instruction, by button or key.
    for (let i = seen.length - 1; i > 0; i--) {
      const how = seen[i].how;
      if ((how !== 'step' || seen[i - 1].how !== 'step') && how !== 'instr') continue;
      if (seen[i].steps !== (await stepnow(page))) await totimeline(page, seen[i].steps);
      const back = how === 'step' ? 'back' : 'backinstr';
      await settled(page, () => (i % 2 ? page.click(`#${back}`) : page.keyboard.press(back === 'back' ? 'Shift+F9' : 'Shift+F7')));
      assert.deepEqual(await panes(page), seen[i - 1].panes, `${name}: ${back} from step ${seen[i].steps}`);
      await settled(page, () => page.click(`#${how}`));
      assert.deepEqual(await panes(page), seen[i].panes, `${name}: ${how} again to step ${seen[i].steps}`);
    }
  }
  await page.setChecked('#trace', false);
  assert.deepEqual(page.errors, []);
});

test('Run back stops at the breakpoints before, then at the start; a link holds the step', async () => {
  const source = fs.readFileSync(path.join(root, 'examples', 'factorial.src')).toString();
  const page = await newpage();
  await settled(page, () => page.click('#examples button[data-example="factorial"]'));
  const start = await panes(page);
  // A breakpoint on fact's first statement line: the run stops at each call.
  const line = source.split('\n').findIndex((l) => /^\s+if /.test(l)) + 1;
  assert.ok(line > 0);
  await page.click(`.cm-bpgutter .cm-gutterElement >> nth=${line}`);
  const hits = [];
  for (let i = 0; i < 4; i++) {
    await settled(page, () => page.click('#run'));
    hits.push({ steps: await stepnow(page), panes: await panes(page) });
    assert.match(hits[i].panes.status, new RegExp(`^at a breakpoint: line ${line} `));
  }
  // On past them, then back to each in turn, and to the start.
  await settled(page, () => page.click('#step'));
  for (let i = hits.length - 1; i >= 0; i--) {
    await settled(page, () => (i % 2 ? page.click('#backrun') : page.keyboard.press('Shift+F8')));
    assert.deepEqual(await panes(page), hits[i].panes, `Run back to breakpoint ${i}`);
  }
  await settled(page, () => page.click('#backrun'));
  assert.deepEqual(await panes(page), start, 'Run back to the start');
  assert.equal(await page.isDisabled('#backrun'), true);
  // Forward again: the breakpoints stop the run where they did.
  await settled(page, () => page.click('#run'));
  assert.deepEqual(await panes(page), hits[0].panes);
  // Step instruction onto the breakpoint's word stands at the breakpoint, as the run did.
  await totimeline(page, hits[0].steps - 1);
  await settled(page, () => page.click('#instr'));
  assert.deepEqual(await panes(page), hits[0].panes, 'Step instruction onto the breakpoint');
  // The timeline's keys: a step back and on again.
  await page.focus('#timeline');
  await settled(page, () => page.keyboard.press('ArrowLeft'));
  assert.equal(await stepnow(page), hits[0].steps - 1);
  await settled(page, () => page.keyboard.press('ArrowRight'));
  assert.deepEqual(await panes(page), hits[0].panes);
  // The link holds the step: opened, it shows the machine there.
  await totimeline(page, hits[2].steps);
  // The link follows the step a moment later: it is read again each time the address changes.
  let link = await page.evaluate(() => location.hash);
  while ((await readlink(link))?.step !== hits[2].steps) {
    await page.waitForFunction((h) => location.hash !== h, link);
    link = await page.evaluate(() => location.hash);
  }
  const again = await newpage(link);
  await again.waitForFunction((k) => Number(document.getElementById('timeline').value) === k &&
    !document.getElementById('machine-status').classList.contains('running'), hits[2].steps);
  assert.deepEqual(await panes(again), hits[2].panes, 'the link reopened');
  assert.deepEqual(page.errors, []);
  assert.deepEqual(again.errors, []);
});

test('a jump in a long run whose snapshots were thinned shows what a run to that step shows', async () => {
  // Every pass adds to all of memory but its lowest words (past an array's end, which the
  // plain machine leaves unchecked: the check's box is cleared), so that every snapshot's
  // pages are new and the worker's snapshots are thinned by their bytes. How many snapshots
  // a run takes depends on the machine's speed: the run goes on, stopped and run on, until
  // the pane says they were.
  const source = 'big[1]\n\nmain()\n  pass = 0\n  while (1)\n    i = 10000\n    while (i < 1040000)\n' +
    '      big[i] = big[i] + pass\n      i = i + 1\n    print(pass, " ")\n    pass = pass + 1\n';
  const page = await newpage('#src=' + Buffer.from(source).toString('base64url'));
  await page.uncheck('#check'); // the run, not begun, loads again without it
  const running = (n) => page.waitForFunction((k) => {
    const m = /^running \u00b7 (\d+) steps$/.exec(document.getElementById('machine-status').textContent);
    return m && Number(m[1]) > k;
  }, n, { timeout: 60000 });
  const thinned = async () => Number(await page.getAttribute('#machine-pane', 'data-snap-thinned'));
  for (let round = 1; (await thinned()) === 0; round++) {
    assert.ok(round <= 40, 'the snapshots were never thinned');
    await page.click('#run');
    await running((await stepnow(page)) + 3e8);
    await settled(page, () => page.click('#stop'));
    assert.match(await text(page, '#machine-status'), /^stopped: /);
  }
  const bytes = Number(await page.getAttribute('#machine-pane', 'data-snap-bytes'));
  assert.ok(bytes > 64 * 2 ** 20 && bytes <= 256 * 2 ** 20, `${bytes} bytes of snapshots`);
  // Two steps far apart, each reached by a jump in the thinned run, and by a run with that
  // step limit from the start.
  const steps = await page.$eval('#timeline', (t) => Number(t.max));
  const same = ({ stack, procs, globals, output, outputcount, memhash }) => ({ stack, procs, globals, output, outputcount, memhash });
  const jumped = new Map();
  for (const k of [Math.floor(steps * 0.77), Math.floor(steps / 3) + 1]) {
    await totimeline(page, k);
    const back = await panes(page);
    assert.match(back.status, new RegExp(`\u00b7 ${k} steps$`));
    jumped.set(k, back);
  }
  for (const [k, back] of jumped) {
    await page.fill('#limit', String(k));
    await settled(page, () => page.click('#reset'));
    await settled(page, () => page.click('#run'));
    const limited = await panes(page);
    assert.match(limited.status, new RegExp(`^failed \u00b7 ${k} steps$`));
    assert.deepEqual(same(back), same(limited), `step ${k} of ${steps}`);
  }
  assert.deepEqual(page.errors, []);
});

test('at 1280x800 and 1920x1080, light and dark, nothing is cut off or hidden; the screenshots', async () => {
  // The screenshots go beside the built page; the README's picture is taken anew only when
  // asked for (PLAYGROUND_PNG, which make screenshot sets), else the checkout stays as it was.
  const shots = path.join(sitedir, 'screenshots');
  fs.mkdirSync(shots, { recursive: true });
  const readme = path.join(root, 'docs', 'playground.png');
  const stamp = () => (fs.existsSync(readme) ? fs.statSync(readme).mtimeMs : null);
  const before = stamp();
  for (const size of [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
    for (const scheme of ['light', 'dark']) {
      const page = await paused(size, scheme);
      // The panes lie inside the window, none over another.
      const panes = await boxesof(page, '.pane');
      assert.equal(panes.length, 6);
      for (const p of panes) assert.ok(p.x >= 0 && p.y >= 0 && p.right <= size.width && p.bottom <= size.height, `${size.width}: ${p.id} outside`);
      for (const p of panes) for (const q of panes) if (p !== q)
        assert.ok(p.right <= q.x || q.right <= p.x || p.bottom <= q.y || q.bottom <= p.y, `${p.id} over ${q.id}`);
      // Every control is whole inside its pane or the header, and is the element found at
      // its own middle: nothing lies over it.
      // The examples scroll sideways in the header's row: each is brought into sight first.
      const controls = await page.$$eval('header button, header select:not([hidden]), #machine-pane .toolbar > *, #machine-pane .toolbar button, #machine-pane h3, .pane h2', (es) => es.map((e) => {
        if (e.closest('#examples')) e.scrollIntoView({ inline: 'nearest', block: 'nearest' });
        const r = e.getBoundingClientRect();
        const box = e.closest('.pane, header').getBoundingClientRect();
        const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return { id: e.id || e.textContent.trim().slice(0, 24), inside: r.x >= box.x - 0.5 && r.right <= box.right + 0.5 && r.y >= box.y - 0.5 && r.bottom <= box.bottom + 0.5, top: e === top || e.contains(top), w: r.width };
      }));
      for (const c of controls.filter((c) => c.w > 0)) assert.ok(c.inside && c.top, `${size.width}x${size.height} ${scheme}: ${c.id} cut off or hidden`);
      // No table is wider than its column of the machine pane.
      const cols = await page.$$eval('.machine .col', (cs) => cs.map((c) => [c.getBoundingClientRect().right, Math.max(...[...c.querySelectorAll('table')].map((t) => t.getBoundingClientRect().right))]));
      for (const [right, table] of cols) assert.ok(table <= right + 0.5, `${size.width}: a table to ${table}, its column to ${right}`);
      // The editor, the listing, the trees and the machine have room.
      for (const p of panes) assert.ok(p.h >= 150 && p.w >= 200, `${p.id}: ${p.w}x${p.h}`);
      // The theme follows the system's setting.
      const bg = await page.$eval('body', (b) => getComputedStyle(b).backgroundColor.match(/\d+/g).map(Number));
      const light = (bg[0] + bg[1] + bg[2]) / 3 > 128;
      assert.equal(light, scheme === 'light', `${scheme}: ${bg}`);
      const editorbg = await page.$eval('.cm-editor', (b) => getComputedStyle(b).backgroundColor.match(/\d+/g).map(Number));
      assert.equal((editorbg[0] + editorbg[1] + editorbg[2]) / 3 > 128, scheme === 'light');
      await page.screenshot({ path: path.join(shots, `playground-${size.width}x${size.height}-${scheme}.png`) });
      if (size.width === 1280 && scheme === 'light' && process.env.PLAYGROUND_PNG)
        await page.screenshot({ path: path.resolve(process.env.PLAYGROUND_PNG) });
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  }
  if (!process.env.PLAYGROUND_PNG) assert.equal(stamp(), before, 'docs/playground.png written');
});

// roomof: the boxes of the page a learner reads, each { id, h, lines (of its text's height),
// cut (its right edge past its pane's), sideways (it scrolls sideways) }.
const roomof = (page) => page.evaluate(() => {
  const boxes = { editor: '#editor .cm-scroller', layout: '#layout', trees: '#trees', listing: '#listing-pane .scroll', object: '#object-pane .scroll',
    stack: '.machine .col:nth-child(1) .scroll', globals: '#globals', output: '#output', trace: '#trace-lines' };
  const out = {};
  for (const [id, sel] of Object.entries(boxes)) {
    let e = document.querySelector(sel);
    if (e.tagName === 'TABLE' || e.tagName === 'PRE') e = e.closest('.scroll') ?? e;
    if (e.closest('[hidden]')) continue;
    const r = e.getBoundingClientRect();
    const pane = e.closest('.pane').getBoundingClientRect();
    const lh = parseFloat(getComputedStyle(document.getElementById('output')).lineHeight);
    out[id] = { h: Math.round(r.height), lines: Math.floor((e.clientHeight - 12) / lh), cut: r.right > pane.right + 0.5 || r.x < pane.x - 0.5, sideways: e.scrollWidth > e.clientWidth + 1 };
  }
  return out;
});

test('at 800x1000, 1280x800 and 1920x1080, light and dark, every box has room and the controls stay in reach', async () => {
  for (const size of [{ width: 800, height: 1000 }, { width: 1280, height: 800 }, { width: 1920, height: 1080 }]) {
    for (const scheme of ['light', 'dark']) {
      const what = `${size.width}x${size.height} ${scheme}`;
      const page = await paused(size, scheme);
      // The learner's own program, kept: the header shows the list, on one row when wide.
      await page.click('.cm-line:last-child');
      await page.keyboard.press('End');
      await page.keyboard.type(' // mine');
      await page.waitForSelector('#kept:not([hidden])');
      await page.waitForSelector('#machine-pane:not(.stale)');
      const header = await page.$eval('header', (h) => h.getBoundingClientRect().height);
      if (size.width >= 900) assert.ok(header <= 40, `${what}: the header ${header} high`);
      // An edit of a comment leaves the machine where it stood, at its breakpoint.
      assert.match(await text(page, '#machine-status'), /^at a breakpoint: line 13 /, what);
      for (const trace of [false, true]) {
        if (trace) {
          await page.check('#trace');
          await settled(page, () => page.click('#reset'));
          await settled(page, () => page.click('#run'));
        }
        const room = await roomof(page);
        for (const [id, b] of Object.entries(room)) {
          assert.ok(b.lines >= 3, `${what}: ${id} ${b.h} px high`);
          assert.ok(!b.cut, `${what}: ${id} cut at its pane's edge`);
        }
        assert.ok(room.output.lines >= 10, `${what}${trace ? ' traced' : ''}: the output ${room.output.lines} lines high`);
        assert.equal(!!room.trace, trace, what);
        for (const id of ['object', 'layout', 'output']) assert.ok(!room[id].sideways, `${what}: ${id} scrolls sideways`);
      }
      // Nothing past the page's right edge; every row of the layout pane's source whole.
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= size.width, what);
      assert.equal(await page.$$eval('#layout .src', (es) => es.filter((e) => e.scrollWidth > e.clientWidth + 1).length), 0, what);
      // In one column the machine follows the source, and its buttons and status stay in
      // sight while the learner scrolls down to its output.
      if (size.width < 900) {
        const order = (await boxesof(page, '.pane')).sort((a, b) => a.y - b.y).map((p) => p.id);
        assert.deepEqual(order.slice(0, 2), ['source-pane', 'machine-pane'], what);
        await page.$eval('#output', (e) => e.closest('.scroll').scrollIntoView({ block: 'end' }));
        await page.waitForFunction(() => {
          const r = document.getElementById('run').getBoundingClientRect();
          const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
          return r.top >= 0 && r.bottom <= innerHeight && top === document.getElementById('run');
        });
        const out = await page.$eval('#output', (e) => e.closest('.scroll').getBoundingClientRect().bottom);
        assert.ok(out <= size.height, `${what}: the output's end at ${out}`);
      }
      await page.uncheck('#trace');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  }
});

test('below 900 pixels the panes stack in one column', async () => {
  const page = await paused({ width: 800, height: 900 }, 'light');
  const panes = await boxesof(page, '.pane');
  for (const p of panes) assert.ok(Math.abs(p.x - panes[0].x) < 1 && p.w > 700, `${p.id} at ${p.x}, ${p.w} wide`);
  panes.sort((a, b) => a.y - b.y);
  for (let i = 1; i < panes.length; i++) assert.ok(panes[i].y >= panes[i - 1].bottom, `${panes[i].id} below ${panes[i - 1].id}`);
  // The page scrolls to the last pane, which is whole.
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(height >= panes.at(-1).bottom);
  await page.context().close();
});

test('everything can be reached and used with the keyboard', async () => {
  const page = await paused({ width: 1280, height: 800 }, 'light');
  await page.click('header h1');
  const reached = new Set();
  for (let i = 0; i < 80; i++) {
    // Tab indents in the editor; Escape first lets it move on.
    if (await page.evaluate(() => !!document.activeElement.closest('.cm-editor'))) await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || (e.closest('.cm-editor') ? 'editor' : '') || e.dataset.example || e.dataset.zoom || e.getAttribute('aria-label') || e.tagName;
    }));
  }
  for (const id of ['factorial', 'compile', 'editor', 'layout', 'trees', 'listing', 'object', 'run', 'step', 'over', 'out', 'instr', 'reset', 'limit', 'slice', 'trace', 'input'])
    assert.ok(reached.has(id), `${id} not reached: ${[...reached]}`);
  // The listing by its arrows: the cursor line is highlighted with what it comes from, and
  // Enter sets its breakpoint.
  await page.focus('#listing');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const at = await page.evaluate(() => document.activeElement.dataset.addr);
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains('hlself')));
  assert.ok(await page.$$eval('.cm-hlspan', (es) => es.length > 0));
  await page.keyboard.press('Enter');
  assert.match(await text(page, '#breakpoint'), new RegExp(`\\b${at} \u00d7`));
  // The step keys, outside a text.
  await settled(page, () => page.keyboard.press('n'));
  assert.match(await text(page, '#machine-status'), /^paused: line \d+/);
  await settled(page, () => page.keyboard.press('F7'));
  assert.match(await text(page, '#machine-status'), /^paused: /);
  await page.context().close();
});

// Last, over the requests of all the tests above.
test('the page asks for nothing outside its origin', () => {
  assert.ok(requests.length >= 5, `requests: ${requests}`);
  const outside = requests.filter((u) => !u.startsWith(origin + '/') && !u.startsWith('blob:' + origin + '/'));
  assert.deepEqual(outside, []);
  for (const f of ['/', '/app.js', '/style.css', '/compile.wasm', '/positions.wasm', '/worker.js', '/machine.wasm'])
    assert.ok(requests.includes(origin + f), `${f} was loaded`);
});
