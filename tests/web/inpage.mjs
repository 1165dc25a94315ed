// The playground in headless Chromium for the tests that drive it (page_test.mjs,
// goback_page_test.mjs): the built page served by the page's own server, pages opened on
// it, and the steps a person takes there, with what the machine pane shows after them.
import { createRequire } from 'node:module';
import { serve } from '../../web/serve.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

// site: the server of the built page and the browser, once opened; requests, every address
// any page of the tests asked for.
export const site = { server: null, browser: null, origin: '', requests: [] };

export async function opensite(dir) {
  site.server = await serve(dir, 0);
  site.origin = `http://127.0.0.1:${site.server.address().port}`;
  site.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
}

export async function closesite() {
  await site.browser?.close();
  site.server?.close();
}

// A page's work (ready, a compile drawn) waits at most this long: a hang's limit, not a speed
// target. With every browser test starting at once, a page has taken past 20 s to be ready.
export const HANG_MS = 120000;

// newpage: a page of its own (a context of its own: its own storage) opened at the address
// with hash, once the page says it is ready; page.errors collects its uncaught errors.
export async function newpage(hash = '') {
  const context = await site.browser.newContext({ viewport: { width: 1500, height: 950 }, acceptDownloads: true });
  context.on('request', (r) => site.requests.push(r.url()));
  context.setDefaultTimeout(HANG_MS);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.origin + '/' + hash);
  await page.waitForSelector('body[data-ready]', { timeout: HANG_MS });
  page.errors = errors;
  return page;
}

// compiled: runs act (a click or a key) and waits until the page has shown a new compile.
export async function compiled(page, act) {
  const before = await page.evaluate(() => document.body.dataset.compiled);
  await act();
  await page.waitForFunction((n) => document.body.dataset.compiled !== n, before, { timeout: HANG_MS });
}

// paste: text pasted into the editor, as the clipboard gives it, over what is selected.
export const paste = (page, text) => page.evaluate((t) => {
  const data = new DataTransfer();
  data.setData('text/plain', t);
  document.querySelector('.cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
}, text);

// settext: the editor's text replaced as a learner does it, all of it selected and a
// program pasted over it (or deleted, for none). The paste is one edit: text typed in after
// a delete could be compiled, once the page's pause in typing had passed, as an empty
// program, and under load the typed text was sometimes lost to the editor.
export async function settext(page, text) {
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  if (text === '') return page.keyboard.press('Delete');
  await paste(page, text);
}

// settled: runs act and waits until the machine pane has shown a new report and no run or
// step it asked for is still going.
export async function settled(page, act, timeout = 60000) {
  const before = await page.evaluate(() => document.body.dataset.machine);
  await act();
  await page.waitForFunction((n) => document.body.dataset.machine !== n &&
    !document.getElementById('machine-status').classList.contains('running'), before, { timeout });
}

// panes: everything the machine pane and the editor show of the machine, as text: the status,
// the stack, the processes, the globals, the output and the trace with their notes, the
// error, the marked listing lines (the machine's marks on them, not the pointer's highlight),
// the editor's marked span and line, and a hash of memory (the pane's data-memhash). The
// timeline itself is left out: it spans the run so far.
export const panes = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  const all = (sel, f) => [...document.querySelectorAll(sel)].map(f).join('|');
  return {
    status: t('machine-status'), stack: t('stack-of') + '\n' + t('stack'), procs: t('procs'), globals: t('globals'),
    output: t('output'), outputcount: t('output-count'), trace: t('trace-lines'), tracecount: t('trace-count'),
    error: t('machine-error'),
    listing: all('#listing .line.pc, #listing .line.pcother, #listing .line.errpc',
      (l) => ['pc', 'pcother', 'errpc', 'bp', 'bpline'].filter((c) => l.classList.contains(c)).join(' ') + ' ' + l.dataset.addr),
    span: all('.cm-pcspan, .cm-errspan', (e) => e.className + ' ' + e.textContent), pcline: all('.cm-pcline', (e) => e.textContent),
    memhash: document.getElementById('machine-pane').dataset.memhash,
  };
});

// stepnow: the step the machine stands at, as the timeline shows it.
export const stepnow = (page) => page.$eval('#timeline', (t) => Number(t.value));

// totimeline: the timeline moved to step k, as a drag would move it.
export const totimeline = (page, k) => settled(page, () => page.$eval('#timeline', (t, n) => {
  t.value = String(n);
  t.dispatchEvent(new Event('input'));
}, k));
