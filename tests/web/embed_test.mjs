// The playground as an embed in another page, in headless Chromium: a host page of another
// origin with two embeds of different programs, each at widths from 320 pixels, showing the
// panes its link names and its own output; read-only and editable; the themes; Open in the
// playground and Copy embed code carrying the state to the full page and back.
// Usage: node embed_test.mjs ROOT SITE
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { opensite, closesite, site, HANG_MS } from './inpage.mjs';
import { serve } from '../../web/serve.mjs';

const [root, sitedir] = process.argv.slice(2).map((p) => path.resolve(p));
const example = (name, ext = '.src') => fs.readFileSync(path.join(root, 'examples', name + ext), 'utf8');
const b64 = (text) => Buffer.from(text).toString('base64url');
// The host pages come from an origin of their own, as a course's pages would: a server of
// their own (a page the tests made up in the browser would count as public, and be kept
// from framing a local address).
const hostdir = fs.mkdtempSync(path.join(os.tmpdir(), 'embedhost-'));
let hostserver = null;
let HOST = '';

before(async () => {
  await opensite(sitedir);
  hostserver = await serve(hostdir, 0);
  HOST = `http://127.0.0.1:${hostserver.address().port}`;
});
after(() => {
  closesite();
  hostserver?.close();
  fs.rmSync(hostdir, { recursive: true, force: true });
});

// hostpage: a page of the host's origin holding BODY, opened at the viewport's size, and the
// frames of its iframes (by id) once each embed says it is ready.
let hostpages = 0;
async function hostpage(body, { width = 1000, height = 1400, scheme = 'light' } = {}) {
  const name = `course${++hostpages}.html`;
  fs.writeFileSync(path.join(hostdir, name), `<!doctype html><meta charset="utf-8"><title>a course</title><body style="margin:8px">${body}</body>`);
  const context = await site.browser.newContext({ viewport: { width, height }, colorScheme: scheme });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(`${HOST}/${name}`);
  const frames = {};
  for (const e of await page.$$('iframe')) {
    const id = await e.getAttribute('id');
    const f = await e.contentFrame();
    await f.waitForSelector('body[data-ready]', { timeout: HANG_MS });
    frames[id] = f;
  }
  return { page, frames };
}

const iframe = (id, query, hash, height) => `<iframe id="${id}" src="${site.origin}/index.html${query}${hash}" style="width:100%;height:${height}px;border:1px solid #ccc" title="${id}"></iframe>`;

// Two embeds: factorial's source and output, read-only, run on open; input's whole machine,
// editable, its input in the link and the machine at the link's step.
const A = { query: '?embed&view=source,output&readonly&run', hash: '#src=' + b64(example('factorial')), height: 420 };
const B = { query: '?embed&view=machine,source', hash: `#src=${b64(example('input'))}&in=${b64(example('input', '.input'))}&step=40`, height: 560 };
const twoembeds = () => iframe('a', A.query, A.hash, A.height) + '<p>Between the two.</p>' + iframe('b', B.query, B.hash, B.height);

const text = (f, sel) => f.$eval(sel, (e) => e.textContent);
const editortext = (f) => f.evaluate(() => [...document.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\n'));
// moved: a click on the machine's button SEL in frame or page f, once the machine has shown
// where it went and nothing is on its way.
async function moved(f, sel) {
  const shown = await f.evaluate(() => document.body.dataset.machine);
  await f.click(sel);
  await f.waitForFunction((n) => document.body.dataset.machine !== n && document.getElementById('machine-pane').dataset.busy === '0' &&
    !document.getElementById('machine-status').classList.contains('running'), shown, { timeout: HANG_MS });
}
// atstep: once the machine of frame f has gone to step n (a link's step) and paused there.
const atstep = (f, n) => f.waitForFunction((n) => new RegExp(`^paused: line \\d+ .* ${n} steps$`).test(document.getElementById('machine-status').textContent), n, { timeout: HANG_MS });
const ended = (f) => f.waitForFunction(() => /^(ended|failed)/.test(document.getElementById('machine-status').textContent), null, { timeout: HANG_MS });

// room: what the frame shows: the panes shown, by id, with their boxes; every element in
// them that is laid out, whether it lies past the frame's edge; each scrolling box's lines.
const room = (f) => f.evaluate(() => {
  const W = innerWidth, H = innerHeight;
  const shown = [...document.querySelectorAll('.pane')].filter((p) => p.getBoundingClientRect().height > 0);
  const lh = parseFloat(getComputedStyle(document.getElementById('output')).lineHeight);
  const boxes = { editor: '#editor .cm-scroller', output: '#output', stack: '.machine .col:nth-child(1) .scroll', globals: '#globals' };
  const lines = {};
  for (const [id, sel] of Object.entries(boxes)) {
    let e = document.querySelector(sel);
    if (e.tagName !== 'DIV' || !e.classList.contains('cm-scroller')) e = e.closest('.scroll') ?? e;
    if (e.getBoundingClientRect().height === 0) continue;
    lines[id] = Math.floor((e.clientHeight - 12) / lh);
  }
  // Past the edge: anything laid out that reaches outside the frame, except what its own
  // scrolling box clips (the editor's long lines, a long table scrolled sideways).
  const past = [];
  for (const e of document.querySelectorAll('main *, #embedbar *')) {
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    let [x0, x1, y0, y1] = [r.x, r.right, r.y, r.bottom];
    for (let clip = e.parentElement; clip && clip !== document.body; clip = clip.parentElement) {
      if (getComputedStyle(clip).overflow === 'visible') continue;
      const c = clip.getBoundingClientRect();
      [x0, x1, y0, y1] = [Math.max(x0, c.x), Math.min(x1, c.right), Math.max(y0, c.y), Math.min(y1, c.bottom)];
    }
    if (x1 <= x0 || y1 <= y0) continue; // clipped away entirely
    if (x0 < -0.5 || x1 > W + 0.5 || y0 < -0.5 || y1 > H + 0.5) past.push(e.id || e.className || e.tagName);
  }
  // The controls: each whole and the element found at its middle, unless scrolled out of
  // its pane's sight.
  const hidden = [];
  for (const e of document.querySelectorAll('.pane.shown button, #openfull')) {
    const r = e.getBoundingClientRect();
    if (r.width === 0) continue;
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    if (!(e === top || e.contains(top))) hidden.push(e.id || e.textContent);
  }
  return {
    panes: Object.fromEntries(shown.map((p) => { const r = p.getBoundingClientRect(); return [p.id, { x: r.x, y: r.y, w: r.width, h: r.height }]; })),
    lines, past, hidden, scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight], size: [W, H],
    header: document.querySelector('header').getBoundingClientRect().height,
  };
});

test('a host page with two embeds: each shows the panes its link names and its own program, at every width from 320 pixels', async () => {
  for (const width of [320, 360, 480, 640, 800, 960, 1200]) {
    const { page, frames } = await hostpage(twoembeds(), { width: width + 18 }); // the frame's content WIDTH wide
    const { a, b } = frames;
    await ended(a);
    assert.equal(await text(a, '#output'), example('factorial', '.expected'), `${width}: a's output`);
    await atstep(b, 40);
    assert.equal(await b.$eval('#input', (e) => e.value), example('input', '.input'));
    assert.match(await editortext(b), /^\/\/ Reading input/);
    for (const [name, f, want] of [['a', a, ['source-pane', 'machine-pane']], ['b', b, ['machine-pane', 'source-pane']]]) {
      const what = `${width}px ${name}`;
      const r = await room(f);
      assert.equal(r.header, 0, `${what}: the header shown`);
      // The panes named, in their order (across when wide, down when narrow), none other.
      const ids = Object.entries(r.panes).sort(([, p], [, q]) => (p.y - q.y) || (p.x - q.x)).map(([id]) => id);
      assert.deepEqual(ids, want, what);
      for (const [id, p] of Object.entries(r.panes)) assert.ok(p.h >= 120 && p.w >= 200, `${what}: ${id} ${p.w}x${p.h}`);
      assert.deepEqual(r.past, [], `${what}: past the frame's edge`);
      assert.deepEqual(r.hidden, [], `${what}: controls covered`);
      assert.ok(r.scroll[0] <= r.size[0] && r.scroll[1] <= r.size[1], `${what}: the frame scrolls (${r.scroll} in ${r.size})`);
      for (const [id, n] of Object.entries(r.lines)) assert.ok(n >= 3, `${what}: ${id} ${n} lines high`);
      assert.ok(r.lines.editor >= 5 && r.lines.output >= 3, `${what}: ${JSON.stringify(r.lines)}`);
    }
    // The output pane alone: no stack, no options; the whole machine: its stack and timeline.
    assert.equal(await a.isVisible('#stack-of'), false);
    assert.equal(await a.isVisible('#limit'), false);
    assert.equal(await b.isVisible('#timeline'), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('a read-only embed refuses typing, an editable one takes it and compiles it', async () => {
  const { page, frames: { a, b } } = await hostpage(twoembeds());
  const before = await editortext(a);
  await a.click('.cm-line >> nth=7');
  await page.keyboard.type('xyz');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Backspace');
  assert.equal(await editortext(a), before);
  assert.equal(await a.$eval('#input', (e) => e.readOnly), true);
  // The editable one: an edit is compiled after the pause, and runs.
  const compiled = await b.evaluate(() => document.body.dataset.compiled);
  await b.click('.cm-line >> nth=0');
  await page.keyboard.press('End');
  await page.keyboard.type(' and more');
  await b.waitForFunction((n) => document.body.dataset.compiled !== n, compiled, { timeout: HANG_MS });
  assert.match(await editortext(b), /^\/\/ Reading input: .* and more\n/);
  await b.click('#run');
  await ended(b);
  assert.equal(await text(b, '#output'), example('input', '.expected'));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('an embed takes the theme its link names, or the host\'s', async () => {
  const bright = (f, sel) => f.$eval(sel, (e) => {
    const [r, g, b] = getComputedStyle(e).backgroundColor.match(/\d+/g).map(Number);
    return (r + g + b) / 3 > 128;
  });
  for (const scheme of ['light', 'dark']) {
    const hash = '#src=' + b64(example('hello'));
    const { page, frames } = await hostpage(['auto', 'light', 'dark'].map((t) => iframe(t, `?embed&theme=${t}`, hash, 300)).join(''), { scheme });
    for (const [t, want] of [['auto', scheme === 'light'], ['light', true], ['dark', false]]) {
      assert.equal(await bright(frames[t], 'body'), want, `${scheme} host, ${t}`);
      assert.equal(await bright(frames[t], '.cm-editor'), want, `${scheme} host, ${t}: the editor`);
    }
    await page.context().close();
  }
});

test('Open in the playground opens the full page with the embed\'s state as it stands', async () => {
  const { page, frames: { b } } = await hostpage(twoembeds());
  await atstep(b, 40);
  // Edited, its input changed and stepped on from the link's step.
  const compiled = await b.evaluate(() => document.body.dataset.compiled);
  await b.click('.cm-line >> nth=0');
  await page.keyboard.press('End');
  await page.keyboard.type('!');
  await b.waitForFunction((n) => document.body.dataset.compiled !== n, compiled, { timeout: HANG_MS });
  // The new input taken from the start (Reset), and some steps.
  await b.fill('#input', '2\n5 6\nab\n');
  await moved(b, '#reset');
  for (let i = 0; i < 4; i++) await moved(b, '#step');
  assert.match(await text(b, '#machine-status'), /^paused: line \d+ .* \d+ steps$/);
  const status = await text(b, '#machine-status');
  const source = await editortext(b);
  const [full] = await Promise.all([page.context().waitForEvent('page'), b.click('#openfull')]);
  await full.waitForSelector('body[data-ready]', { timeout: HANG_MS });
  assert.equal(new URL(full.url()).search, '');
  assert.equal(await full.isVisible('header'), true);
  assert.equal(await full.isVisible('#trees-pane'), true);
  assert.equal(await editortext(full), source);
  assert.equal(await full.$eval('#input', (e) => e.value), '2\n5 6\nab\n');
  await full.waitForFunction((s) => document.getElementById('machine-status').textContent === s, status, { timeout: HANG_MS });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('Copy embed code gives an iframe that shows the same program, input and step', async () => {
  const context = await site.browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.origin });
  const full = await context.newPage();
  await full.goto(`${site.origin}/#src=${b64(example('input'))}&in=${b64(example('input', '.input'))}`);
  await full.waitForSelector('body[data-ready]', { timeout: HANG_MS });
  const code = async () => {
    await full.click('#embedcode');
    await full.waitForFunction(() => document.getElementById('shared').textContent === 'embed code copied');
    return full.evaluate(() => navigator.clipboard.readText());
  };
  // Before a step: the source and the output.
  let c = await code();
  assert.match(c, /^<iframe src="http:\/\/127\.0\.0\.1:\d+\/\?embed&amp;view=source,output#[^"]+" title="[^"]+" width="100%" height="420"[^>]*><\/iframe>$/);
  // Stepped: the source and the machine, at that step.
  for (let i = 0; i < 5; i++) await moved(full, '#step');
  const status = await text(full, '#machine-status');
  c = await code();
  assert.match(c, /view=source,machine/);
  const { page, frames } = await hostpage(c.replace('<iframe ', '<iframe id="copied" '));
  const f = frames.copied;
  await f.waitForFunction((s) => document.getElementById('machine-status').textContent === s, status, { timeout: HANG_MS });
  assert.equal(await editortext(f), example('input'));
  assert.equal(await f.$eval('#input', (e) => e.value), example('input', '.input'));
  assert.deepEqual(Object.keys((await room(f)).panes).sort(), ['machine-pane', 'source-pane']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
  await context.close();
});

// The host's side of the messages: what each frame of the page sent it, in order, with the
// origin it came from.
const listen = `<script>
  window.got = [];
  addEventListener('message', (e) => {
    const f = [...document.querySelectorAll('iframe')].find((f) => f.contentWindow === e.source);
    got.push({ from: f ? f.id : '?', origin: e.origin, ...e.data });
  });
</script>`;
// heard: the messages of frame id, once pred holds of them (all of them, in order).
const heard = (page, id, pred) => page.waitForFunction(([id, src]) => {
  const mine = window.got.filter((m) => m.from === id);
  return new Function('ms', `return (${src})(ms)`)(mine) && mine;
}, [id, pred.toString()], { timeout: HANG_MS }).then((h) => h.jsonValue());

test('the example host page: load, run and step, and ready, output, stop and end with their fields', async () => {
  const context = await site.browser.newContext({ viewport: { width: 1000, height: 1400 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(site.origin + '/embed-host.html');
  const f = await (await page.$('iframe#first')).contentFrame();
  // next: the messages logged after those read so far, up to the first named NAME (waited
  // for), read now: NAME's, and the outputs before it, the only others it may come after.
  let seen = 0;
  const next = async (name) => {
    const h = await page.waitForFunction(([from, name]) => {
      const ms = [...document.querySelectorAll('#log li')].slice(from).map((l) => JSON.parse(l.textContent));
      const i = ms.findIndex((m) => m.playground === name);
      return i >= 0 && ms.slice(0, i + 1);
    }, [seen, name], { timeout: HANG_MS });
    const ms = await h.jsonValue();
    seen += ms.length;
    const m = ms.pop();
    assert.ok(ms.every((x) => x.playground === 'output'), JSON.stringify(ms));
    return [m, ms];
  };
  assert.deepEqual((await next('ready'))[0], { playground: 'ready', compiled: true, error: '' });
  // Load: the host's source and input in the embed, compiled.
  await page.click('[data-send=load]');
  assert.deepEqual((await next('ready'))[0], { playground: 'ready', compiled: true, error: '' });
  assert.equal(await editortext(f), await page.$eval('#source', (e) => e.value));
  assert.equal(await f.$eval('#input', (e) => e.value), '3');
  // Step: a stop at each statement, its line the one the embed marks.
  await page.click('[data-send=step]');
  let [stop] = await next('stop');
  assert.deepEqual(stop, { playground: 'stop', line: 5, step: stop.step, reason: 'step' });
  await f.waitForFunction(() => /^paused: line 5 /.test(document.getElementById('machine-status').textContent));
  await page.click('[data-send=step]');
  const first = stop.step;
  [stop] = await next('stop');
  assert.equal(stop.line, 6);
  assert.ok(stop.step > first);
  // Run: the output as it comes, and the end.
  await page.click('[data-send=run]');
  const [end, outputs] = await next('end');
  assert.deepEqual(end, { playground: 'end', status: 'ended', error: '', line: 0, step: end.step });
  assert.equal(outputs.at(-1).text, '1\n2\n3\n');
  assert.equal(await text(f, '#output'), '1\n2\n3\n');
  assert.match(await text(f, '#machine-status'), new RegExp(`^ended \u00b7 ${end.step} steps$`));
  // A failure at run time: the error and its line; a source that does not compile; a
  // message the embed does not know.
  const send = (m) => page.evaluate((m) => document.getElementById('first').contentWindow.postMessage(m, new URL(document.getElementById('first').src).origin), m);
  await send({ playground: 'load', source: 'main()\n  x = 0\n  print(7 / x)\n' });
  assert.deepEqual((await next('ready'))[0], { playground: 'ready', compiled: true, error: '' });
  await send({ playground: 'run' });
  const [failed] = await next('end');
  assert.equal(failed.status, 'failed');
  assert.equal(failed.line, 3);
  assert.equal(failed.error, (await text(f, '#machine-error')).split('\n')[0]);
  assert.match(failed.error, /division by zero/);
  await send({ playground: 'load', source: 'main()\n  print(\n' });
  const [bad] = await next('ready');
  assert.equal(bad.compiled, false);
  assert.equal(bad.error, await text(f, '#error'));
  await send({ playground: 'fly' });
  assert.deepEqual((await next('error'))[0], { playground: 'error', error: 'no such message: fly' });
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('an embed answers its parent alone, at the parent\'s origin; another frame\'s messages are dropped', async () => {
  const hash = '#src=' + b64('main()\n  print("one\\n")\n');
  const { page, frames } = await hostpage(listen + iframe('a', '?embed', hash, 300) + iframe('b', '?embed', hash, 300));
  // Each said it was ready; the host speaks to a, and hears a answer from the site's origin.
  await heard(page, 'a', (ms) => ms.length >= 1);
  const send = (m) => page.evaluate(([m, o]) => document.getElementById('a').contentWindow.postMessage(m, o), [m, site.origin]);
  // b, a frame beside a, sends it a load of its own: dropped.
  await frames.b.evaluate(() => parent.frames[0].postMessage({ playground: 'load', source: 'main()\n  print(666)\n' }, '*'));
  await send({ playground: 'run' });
  const ms = await heard(page, 'a', (ms) => ms.some((m) => m.playground === 'end'));
  assert.ok(ms.every((m) => m.origin === site.origin), JSON.stringify(ms));
  assert.deepEqual(ms.map((m) => m.playground), ['ready', 'output', 'end']);
  assert.equal(ms[1].text, 'one\n');
  assert.equal(await text(frames.a, '#output'), 'one\n');
  assert.match(await editortext(frames.a), /print\("one\\n"\)/);
  // b, spoken to by no one, told the host nothing but that it was ready.
  assert.deepEqual((await page.evaluate(() => window.got)).filter((m) => m.from === 'b').map((m) => m.playground), ['ready']);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a load the host sends as soon as the frame has loaded waits for the link\'s program, and is not undone by it', async () => {
  const twice = 'syscall()\n\nmain()\n  print(syscall(3) * 2, "\\n")\n';
  const hash = `#src=${b64('main()\n  print(1)\n')}&in=${b64('9\n')}&step=3`;
  const load = JSON.stringify({ playground: 'load', source: twice, input: '5\n' });
  const { page, frames: { a } } = await hostpage(listen + iframe('a', '?embed', hash, 300) +
    `<script>document.getElementById('a').addEventListener('load', (e) => e.target.contentWindow.postMessage(${load}, '${site.origin}'));</script>`);
  await heard(page, 'a', (ms) => ms.filter((m) => m.playground === 'ready').length >= 2);
  await page.evaluate((o) => document.getElementById('a').contentWindow.postMessage({ playground: 'run' }, o), site.origin);
  const ms = await heard(page, 'a', (ms) => ms.some((m) => m.playground === 'end'));
  assert.deepEqual(ms.filter((m) => m.playground === 'ready').map((m) => m.compiled), [true, true]);
  assert.equal(ms.at(-1).status, 'ended');
  assert.equal(await text(a, '#output'), '10\n');
  assert.equal(await a.$eval('#input', (e) => e.value), '5\n');
  assert.equal(await editortext(a), twice);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('embed.js turns the course page\'s blocks of the language into embeds, with their input, step and options', async () => {
  const context = await site.browser.newContext({ viewport: { width: 800, height: 1200 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(site.origin + '/embed-course.html');
  await page.waitForFunction(() => document.querySelectorAll('iframe.playground-embed').length === 3);
  // The other language's block stays; the three become frames in its place, in order.
  assert.equal(await page.$$eval('pre', (ps) => ps.map((p) => p.textContent).join('|')), '$ compile prog.src > prog.obj');
  assert.deepEqual(await page.$$eval('body > *', (es) => es.filter((e) => /^(IFRAME|PRE)$/.test(e.tagName)).map((e) => e.tagName)), ['IFRAME', 'IFRAME', 'PRE', 'IFRAME']);
  const html = fs.readFileSync(path.join(root, 'docs', 'embed-course.html'), 'utf8');
  const blocks = [...html.matchAll(/<code class="language-stacktools">([^]*?)<\/code>/g)].map((m) => m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&'));
  assert.equal(blocks.length, 3);
  const frames = [];
  for (const e of await page.$$('iframe.playground-embed')) {
    await e.scrollIntoViewIfNeeded();
    const f = await e.contentFrame();
    await f.waitForSelector('body[data-ready]', { timeout: HANG_MS });
    frames.push(f);
  }
  for (let i = 0; i < 3; i++) assert.equal(await editortext(frames[i]), blocks[i], `block ${i + 1}`);
  // The first: the defaults, source and output, editable, not run.
  assert.deepEqual(Object.keys((await room(frames[0])).panes).sort(), ['machine-pane', 'source-pane']);
  assert.equal(await frames[0].$eval('#machine-pane', (e) => e.classList.contains('outputonly')), true);
  await frames[0].waitForFunction(() => /^ready: /.test(document.getElementById('machine-status').textContent));
  await moved(frames[0], '#run');
  assert.equal(await text(frames[0], '#output'), '1 2 3 \n');
  // The second: its input, at its step, the whole machine.
  assert.equal(await frames[1].$eval('#input', (e) => e.value), '3 10 20 30');
  await atstep(frames[1], 12);
  assert.equal(await frames[1].$eval('#machine-pane', (e) => e.classList.contains('outputonly')), false);
  await moved(frames[1], '#run');
  assert.equal(await text(frames[1], '#output'), '60\n');
  // The third: read-only, run on open.
  await ended(frames[2]);
  assert.equal(await text(frames[2], '#output'), '3 1\n');
  await frames[2].click('.cm-line');
  await page.keyboard.type('zz');
  assert.equal(await editortext(frames[2]), blocks[2]);
  for (const f of frames) assert.deepEqual((await room(f)).past, []);
  assert.deepEqual(page.errors, []);
  await context.close();
});
