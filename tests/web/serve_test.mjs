// The playground's server (web/serve.mjs) at its edges: requests it cannot serve, sent byte
// for byte on raw connections, each get their status and the server goes on; floods of
// connections, silent and slow clients and clients that hang up mid-file take nothing from
// it; then the same server gives the page to headless Chromium, which a learner uses.
// Usage: node serve_test.mjs ROOT SITE (SITE: the built page)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { HANG_MS } from './inpage.mjs';

const [root, built] = process.argv.slice(2).map((p) => path.resolve(p));
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');
const { serve } = await import(path.join(root, 'web', 'serve.mjs'));

// The folder served, beside a secret that no request may read: the page's files, a folder,
// a named pipe, a large file, a link to a file inside and links to a file and a folder
// outside.
const work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'servetest-')));
const site = path.join(work, 'site');
const secret = 'secret-' + process.pid;
fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
for (const f of fs.readdirSync(built)) {
  if (fs.statSync(path.join(built, f)).isFile()) fs.copyFileSync(path.join(built, f), path.join(site, f));
}
fs.writeFileSync(path.join(work, 'secret.txt'), secret);
fs.mkdirSync(path.join(work, 'outside'));
fs.writeFileSync(path.join(work, 'outside', 'secret.txt'), secret);
fs.writeFileSync(path.join(site, 'sub', 'a.txt'), 'a\n');
fs.writeFileSync(path.join(site, 'big.bin'), Buffer.alloc(16 << 20, 7));
fs.symlinkSync('app.js', path.join(site, 'inside.js'));
fs.symlinkSync(path.join(work, 'secret.txt'), path.join(site, 'out.txt'));
fs.symlinkSync(path.join(work, 'outside'), path.join(site, 'outdir'));
execFileSync('mkfifo', [path.join(site, 'fifo')]);

// Short, so that the silent clients are seen off within the test.
const headersTimeout = 1000;
let server, port, browser;
before(async () => {
  server = await serve(site, 0, { headersTimeout });
  port = server.address().port;
});
after(async () => {
  await browser?.close();
  server?.close();
  server?.closeAllConnections();
  fs.rmSync(work, { recursive: true, force: true });
});

// exchange: sends BYTES on a new connection and collects what comes back until the server
// closes it, or until WAIT ms have passed: { status, headers, body, closed }. Unless told,
// the connection neither reads slowly nor hangs up itself.
function exchange(bytes, { wait = 10000 } = {}) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    const chunks = [];
    let closed = false;
    s.on('data', (d) => chunks.push(d));
    s.on('error', () => {});
    const done = () => {
      clearTimeout(timer);
      s.destroy();
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      const head = (split < 0 ? all : all.subarray(0, split)).toString('latin1').split('\r\n');
      const status = Number(/^HTTP\/1\.1 (\d{3}) /.exec(head[0])?.[1] ?? NaN);
      const headers = Object.fromEntries(head.slice(1).map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
      resolve({ status, headers, body: split < 0 ? Buffer.alloc(0) : all.subarray(split + 4), closed });
    };
    s.on('close', () => { closed = true; done(); });
    const timer = setTimeout(done, wait);
    if (bytes !== null) s.write(bytes);
  });
}
// WAIT only bounds a request the server never ends; a flood on a busy machine needs more.
const request = (method, target, headers = '', body = '', wait = 10000) =>
  exchange(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n${headers}\r\n${body}`, { wait });

// sitefiles: the files of the folder that the test process holds open right now.
function sitefiles() {
  const open = [];
  for (const fd of fs.readdirSync('/proc/self/fd')) {
    try {
      const to = fs.readlinkSync(`/proc/self/fd/${fd}`);
      if (to.startsWith(site + '/')) open.push(to);
    } catch {} // the directory's own descriptor, closed by now
  }
  return open;
}

async function eventually(check, what, ms = 10000) {
  for (const end = Date.now() + ms; !check(); ) {
    if (Date.now() > end) assert.fail(what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('each request target gets its status, and nothing from outside the folder', async () => {
  const cases = [
    // The files, with the file each must give.
    ['/', 200, 'index.html'], ['/index.html', 200, 'index.html'], ['/app.js', 200, 'app.js'],
    ['/index.html?x=%zz#y', 200, 'index.html'], ['/sub/a.txt', 200, 'sub/a.txt'],
    ['/sub/../index.html', 200, 'index.html'], ['/./sub//a.txt', 200, 'sub/a.txt'],
    ['/%73ub/a.txt', 200, 'sub/a.txt'], ['/inside.js', 200, 'app.js'],
    ['http://127.0.0.1/sub/a.txt', 200, 'sub/a.txt'],
    // Nothing there to serve: a folder, a named pipe (which must not hold the server).
    ['/nothere.js', 404], ['/sub', 404], ['/sub/', 404], ['/fifo', 404], ['/fifo/', 404],
    ['/' + 'n'.repeat(300), 404], ['/sub/a.txt/x', 404],
    // Escapes that give no text: cut short, not hex, bytes that are no UTF-8 (overlong
    // forms of . and /, a surrogate, past U+10FFFF, a lone continuation byte).
    ['/%E0%A4%A', 400], ['/%', 400], ['/%zz', 400], ['/index.html%', 400], ['/%E0%A4', 400],
    ['/%C0%AE%C0%AE/secret.txt', 400], ['/sub%C0%AFa.txt', 400], ['/%E0%80%AE', 400],
    ['/%ED%A0%80', 400], ['/%F4%90%80%80', 400], ['/%80', 400],
    // A NUL and backslashes, escaped or not.
    ['/%00', 400], ['/index.html%00.png', 400], ['/..%5c..%5csecret.txt', 400], ['/sub%5ca.txt', 400],
    ['/..\\secret.txt', 400], ['/sub\\a.txt', 400],
    // Out of the folder by .., plain or escaped, or by a link.
    ['/../secret.txt', 403], ['/%2e%2e/secret.txt', 403], ['/%2E%2E%2Fsecret.txt', 403],
    ['/sub/%2e%2e/%2e%2e/secret.txt', 403], ['/sub/..%2f..%2fsecret.txt', 403],
    ['/out.txt', 403], ['/outdir/secret.txt', 403], ['/outdir/', 403], ['/outdir', 403],
    // Too long, or not a path.
    ['/' + 'a'.repeat(5000), 414], ['/%2e%2e/' + 'a'.repeat(5000), 414],
    ['index.html', 400], ['*', 400],
  ];
  const got = [];
  for (const [target, , name] of cases) {
    for (const method of ['GET', 'HEAD']) {
      const r = await request(method, target);
      got.push([method, target.slice(0, 40), r.status]);
      assert.ok(!r.body.includes(secret), `${method} ${target}: the secret came back`);
      assert.ok(r.closed, `${method} ${target}: the connection was not closed`);
      if (method === 'HEAD') assert.equal(r.body.length, 0, `HEAD ${target}: a body`);
      if (r.status === 200 && name) {
        const file = fs.readFileSync(path.join(site, name));
        assert.equal(Number(r.headers['content-length']), file.length, `${method} ${target}: length`);
        if (method === 'GET') assert.deepEqual(r.body, file, `GET ${target}: body`);
      }
    }
  }
  assert.deepEqual(got, cases.flatMap(([t, s]) => [['GET', t.slice(0, 40), s], ['HEAD', t.slice(0, 40), s]]));
  assert.equal((await request('GET', '/app.js')).headers['content-type'], 'text/javascript; charset=utf-8');
  assert.equal((await request('GET', '/compile.wasm')).headers['content-type'], 'application/wasm');
});

test('every method but GET and HEAD is refused with 405', async () => {
  const methods = [...http.METHODS, 'BREW', 'get', 'Head'].filter((m) => m !== 'GET' && m !== 'HEAD');
  for (const m of methods) {
    const target = m === 'CONNECT' ? '127.0.0.1:80' : '/index.html';
    const r = m === 'POST' || m === 'PUT' ? await request(m, target, 'Content-Length: 5\r\n', 'hello')
      : await request(m, target);
    // PRI opens the preface of HTTP/2, which this server does not speak: a bad request.
    assert.equal(r.status, m === 'PRI' ? 400 : 405, `${m}: status`);
    if (m !== 'PRI') assert.equal(r.headers.allow, 'GET, HEAD', `${m}: Allow`);
    assert.ok(r.closed, `${m}: the connection was not closed`);
  }
  // A long target is refused as too long whatever the method.
  assert.equal((await request('POST', '/' + 'a'.repeat(5000))).status, 414);
});

test('requests the parser cannot read are answered and the connection closed', async () => {
  const cases = [
    ['a NUL byte in the path', 'GET /index\0.html HTTP/1.1\r\nHost: x\r\n\r\n', 400],
    ['a byte past ASCII', 'GET /\xe9 HTTP/1.1\r\nHost: x\r\n\r\n', 400],
    ['no Host', 'GET / HTTP/1.1\r\n\r\n', 400],
    ['no target', 'GET HTTP/1.1\r\nHost: x\r\n\r\n', 400],
    ['a header line without a colon', 'GET / HTTP/1.1\r\nHost: x\r\nnocolon\r\n\r\n', 400],
    ['a header too large', `GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${'b'.repeat(20000)}\r\n\r\n`, 431],
    ['a path past the parser limit', `GET /${'a'.repeat(20000)} HTTP/1.1\r\nHost: x\r\n\r\n`, 431],
    ['a version from the future', 'GET / HTTP/9.9\r\nHost: x\r\n\r\n', 400],
    ['a bad chunk size', 'GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n', 400],
  ];
  for (const [what, bytes, status] of cases) {
    const r = await exchange(Buffer.from(bytes, 'latin1'));
    assert.equal(r.status, status, `${what}: status`);
    assert.ok(r.closed, `${what}: the connection was not closed`);
  }
  // A request sent after a bad one on the same connection is never read, whether the
  // parser or the server found the fault.
  for (const bad of ['GET /% HTTP/1.1\r\nHost: x\r\n', 'GET /a\0 HTTP/1.1\r\nHost: x\r\n', 'POST / HTTP/1.1\r\nHost: x\r\n']) {
    const r = await exchange(`${bad}\r\nGET /index.html HTTP/1.1\r\nHost: x\r\n\r\n`, { wait: 3000 });
    assert.ok(r.status === 400 || r.status === 405, `${JSON.stringify(bad)}: status ${r.status}`);
    assert.ok(r.closed, `${JSON.stringify(bad)}: the connection was not closed`);
    assert.ok(!r.body.includes('HTTP/1.1 200'), `${JSON.stringify(bad)}: the next request was served`);
  }
});

test('a few hundred connections at once are all served', async () => {
  const file = fs.readFileSync(path.join(site, 'app.js'));
  const all = await Promise.all(Array.from({ length: 400 }, (_, i) =>
    request(i % 2 ? 'GET' : 'HEAD', i % 4 === 1 ? '/%E0%A4%A' : '/app.js', '', '', 120000)));
  all.forEach((r, i) => {
    assert.equal(r.status, i % 4 === 1 ? 400 : 200, `connection ${i}`);
    if (i % 4 === 3) assert.deepEqual(r.body, file, `connection ${i}: body`);
  });
});

test('silent and slow clients hold up no one and are closed with 408', async () => {
  // Connections that send nothing, half a request head, or a head a byte at a time that
  // never ends; meanwhile others are served.
  const silent = Array.from({ length: 200 }, () => exchange(null, { wait: 20000 }));
  const half = exchange('GET /index.html HTTP/1.1\r\nHo', { wait: 20000 });
  const s = net.connect(port, '127.0.0.1');
  s.on('error', () => {});
  const dribble = setInterval(() => s.write('X-Slow: a\r\n'), 100);
  s.write('GET /index.html HTTP/1.1\r\nHost: x\r\n');
  let dribbled = '';
  s.on('data', (d) => (dribbled += d));
  for (let i = 0; i < 5; i++) assert.equal((await request('GET', '/index.html')).status, 200);
  for (const r of await Promise.all([...silent, half])) {
    assert.equal(r.status, 408);
    assert.ok(r.closed);
  }
  await eventually(() => s.destroyed || s.readableEnded, 'the dribbling client was not closed');
  clearInterval(dribble);
  s.destroy();
  assert.match(dribbled, /^HTTP\/1\.1 408 /);
});

test('clients that stop reading or hang up mid-file leave no file open', async () => {
  const big = fs.statSync(path.join(site, 'big.bin')).size;
  // Clients that take the head of a large file and then neither read nor go.
  const stalled = Array.from({ length: 20 }, () => {
    const s = net.connect(port, '127.0.0.1');
    s.on('error', () => {});
    s.write('GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n');
    s.once('data', () => s.pause());
    return s;
  });
  // Clients that hang up after the first bytes.
  await Promise.all(Array.from({ length: 20 }, () => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('error', () => {});
    s.write('GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n');
    s.once('data', () => { s.destroy(); resolve(); });
  })));
  const r = await request('GET', '/big.bin');
  assert.equal(r.status, 200);
  assert.equal(r.body.length, big);
  for (const s of stalled) s.destroy();
  await eventually(() => sitefiles().length === 0, `files left open: ${sitefiles()}`);
});

test('after all that, a learner opens the page and runs an example', async () => {
  assert.ok(server.listening);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await (await browser.newContext()).newPage();
  const answers = [];
  page.on('response', (r) => answers.push(`${r.status()} ${new URL(r.url()).pathname}`));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForSelector('body[data-ready]', { timeout: HANG_MS });
  await page.click('#examples button[data-example="hello"]');
  await page.waitForFunction(() => /^ready/.test(document.getElementById('machine-status').textContent), null, { timeout: HANG_MS });
  await page.click('#run');
  await page.waitForFunction(() => /^ended/.test(document.getElementById('machine-status').textContent), null, { timeout: HANG_MS });
  assert.equal(await page.textContent('#output'), fs.readFileSync(path.join(root, 'examples', 'hello.expected'), 'utf8'));
  assert.deepEqual(errors, []);
  for (const f of ['/', '/app.js', '/style.css', '/compile.wasm', '/worker.js', '/machine.wasm'])
    assert.ok(answers.includes(`200 ${f}`), `${f}: ${answers}`);
  assert.deepEqual(answers.filter((a) => !a.startsWith('200 ')), []);
});
