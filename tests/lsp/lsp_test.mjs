// stacklsp driven by the protocol's own client library (vscode-languageserver-protocol), as
// an editor drives it: diagnostics against compile -W, hover, definition, references, the
// outline, semantic tokens against the scanner's tokens, folding, edits that break and mend
// a program, both position encodings, and the bad inputs a server must survive.
// Usage: node lsp_test.mjs ROOT STACKLSP COMPILE TOKDUMP (STACKLSP a .js file: the build for
// the editor's runtime)
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as rpc from 'vscode-languageserver-protocol/node.js';

const [root, stacklsp, compile, tokdump] = process.argv.slice(-4);
// A server built as WebAssembly for the editor's runtime (a .js file) runs under node.
const server = () => stacklsp.endsWith('.js') ? spawn(process.execPath, [stacklsp], { stdio: ['pipe', 'pipe', 'inherit'] })
  : spawn(stacklsp, [], { stdio: ['pipe', 'pipe', 'inherit'] });
// Servers a failed test left running are ended, so that the run ends.
const servers = [];
after(() => servers.forEach((p) => p.exitCode === null && p.kill()));

// A server and a client connection to it; diagnostics are kept per document as they come.
async function start({ utf8 = false } = {}) {
  const proc = server();
  servers.push(proc);
  const conn = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(proc.stdout), new rpc.StreamMessageWriter(proc.stdin));
  const waiting = new Map();
  conn.onNotification(rpc.PublishDiagnosticsNotification.type, (p) => {
    const w = waiting.get(p.uri);
    if (w) { waiting.delete(p.uri); w(p.diagnostics); }
  });
  conn.listen();
  const init = await conn.sendRequest(rpc.InitializeRequest.type, {
    processId: process.pid, rootUri: null,
    capabilities: { general: { positionEncodings: utf8 ? ['utf-8', 'utf-16'] : ['utf-16'] } },
  });
  await conn.sendNotification(rpc.InitializedNotification.type, {});
  const next = (uri) => new Promise((resolve) => waiting.set(uri, resolve));
  return {
    proc, conn, init,
    // open / change: the document's text, and the diagnostics the server publishes for it.
    async open(uri, text) {
      const d = next(uri);
      await conn.sendNotification(rpc.DidOpenTextDocumentNotification.type,
        { textDocument: { uri, languageId: 'stacktools', version: 1, text } });
      return d;
    },
    async change(uri, text, version) {
      const d = next(uri);
      await conn.sendNotification(rpc.DidChangeTextDocumentNotification.type,
        { textDocument: { uri, version }, contentChanges: [{ text }] });
      return d;
    },
    async stop() {
      await conn.sendRequest(rpc.ShutdownRequest.type);
      await conn.sendNotification(rpc.ExitNotification.type);
      const code = await new Promise((r) => proc.exitCode !== null ? r(proc.exitCode) : proc.on('exit', r));
      conn.dispose();
      return code;
    },
  };
}

// Byte columns (from 1) to the protocol's characters and back, for one line of text.
const toUnits = (line, col, utf8) => utf8 ? col - 1 : Buffer.from(line).subarray(0, col - 1).toString().length;
const lineOf = (text, n) => text.split('\n')[n - 1] ?? '';

// What compile -W prints on standard error for a source: each diagnostic's place, kind and
// text, as "LINE:COL kind: text".
function compileDiags(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lsp-'));
  const name = path.basename(file);
  fs.copyFileSync(file, path.join(dir, name));
  const r = spawnSync(compile, [name, '-W'], { cwd: dir, encoding: 'latin1' });
  fs.rmSync(dir, { recursive: true });
  const out = [];
  for (const l of r.stderr.split('\n')) {
    const m = l.startsWith(name + ':') && l.slice(name.length + 1).match(/^(?:(\d+):(\d+): )?(error|warning|note): (.*)$/);
    if (m) out.push(`${m[1] ?? 0}:${m[2] ?? 0} ${m[3]}: ${Buffer.from(m[4], 'latin1').toString()}`);
  }
  return out;
}

const kinds = { 1: 'error', 2: 'warning', 3: 'note' };
function serverDiags(text, diags) {
  return diags.map((d) => {
    const line = d.range.start.line + 1;
    const l = lineOf(text, line);
    // The character back to a byte column.
    const col = line === 0 ? 0 : Buffer.from(l.slice(0, d.range.start.character)).length + 1;
    const place = d.range.start.line === 0 && d.range.start.character === 0 && d.range.end.character === 0 &&
      d.range.end.line === 0 ? '0:0' : `${line}:${col}`;
    return `${place} ${kinds[d.severity]}: ${d.message}`;
  });
}

const sources = (dir) => fs.readdirSync(dir).filter((f) => f.endsWith('.src')).sort().map((f) => path.join(dir, f));

test('every warning golden: the diagnostics are compile -W\'s places and messages', async () => {
  const s = await start();
  const files = [...sources(path.join(root, 'tests/golden/warn')), ...sources(path.join(root, 'examples'))];
  for (const f of files) {
    const text = fs.readFileSync(f, 'utf8');
    const uri = 'file://' + f;
    const got = serverDiags(text, await s.open(uri, text));
    assert.deepEqual(got, compileDiags(f), f);
  }
  assert.equal(await s.stop(), 0);
});

const prog = `total
squares[4]

square(n)
  return n * n

main()
  i = 0
  while (i < 4)
    squares[i] = square(i)
    total = total + squares[i]
    i = i + 1
  print(total, "\\n")
`;
const at = (line, character) => ({ line, character });

test('hover, definition, references and the outline', async () => {
  const s = await start();
  const uri = 'file:///course/squares.src';
  assert.deepEqual(await s.open(uri, prog), []);
  const doc = { uri };
  const hover = async (l, c) => (await s.conn.sendRequest(rpc.HoverRequest.type, { textDocument: doc, position: at(l, c) }))?.contents.value;

  // A call names its function; its line lists the words it compiles to, with their effects.
  const h = await hover(9, 18);
  assert.match(h, /^```\nsquare\(n\)\n```\nfunction with 1 parameter, defined at line 4, code \d+ to \d+/);
  assert.match(h, /\d+ +call\.square +pops \d+, pushes \d+: /);
  assert.match(h, /put|store/);
  assert.match(await hover(1, 0), /^array `squares\[4\]`: 4 elements \(0 to 3\), declared at line 2/);
  assert.match(await hover(0, 2), /^global `total`, declared at line 1/);
  assert.match(await hover(3, 7), /^parameter `n` of `square` \(1 of 1\), frame offset \d+, named at line 4, column 8/);
  assert.match(await hover(7, 2), /^local `i` of `main`, frame offset \d+, first used at line 8, column 3/);

  // Go to definition: a function to its head, a global to its declaration, a local to its
  // first use.
  const def = async (l, c) => (await s.conn.sendRequest(rpc.DefinitionRequest.type, { textDocument: doc, position: at(l, c) })).range;
  assert.deepEqual(await def(9, 18), { start: at(3, 0), end: at(3, 6) });
  assert.deepEqual(await def(10, 20), { start: at(1, 0), end: at(1, 7) });
  assert.deepEqual(await def(11, 8), { start: at(7, 2), end: at(7, 3) });

  // References of the local i: every use in main, and not the n of square.
  const refs = await s.conn.sendRequest(rpc.ReferencesRequest.type,
    { textDocument: doc, position: at(8, 9), context: { includeDeclaration: true } });
  assert.deepEqual(refs.map((r) => [r.range.start.line, r.range.start.character]),
    [[7, 2], [8, 9], [9, 12], [9, 24], [10, 28], [11, 4], [11, 8]]);
  const norefs = await s.conn.sendRequest(rpc.ReferencesRequest.type,
    { textDocument: doc, position: at(8, 9), context: { includeDeclaration: false } });
  assert.equal(norefs.length, refs.length - 1);

  const outline = await s.conn.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument: doc });
  assert.deepEqual(outline.map((o) => [o.name, o.kind, o.range.start.line, o.range.end.line]),
    [['total', 13, 0, 0], ['squares[4]', 18, 1, 1], ['square(n)', 12, 3, 4], ['main()', 12, 6, 12]]);
  assert.deepEqual(outline[3].children.map((c) => c.name), ['i']);

  const folds = await s.conn.sendRequest(rpc.FoldingRangeRequest.type, { textDocument: doc });
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]), [[3, 4], [6, 12], [8, 11]]);
  assert.equal(await s.stop(), 0);
});

// Semantic tokens decoded into spans of the text: the names, numbers, strings, keywords and
// operators the scanner reads, in order, as the token dump lists them (less the layout
// rule's own { ; }).
function decode(text, data, legend) {
  const lines = text.split('\n');
  const out = [];
  let line = 0, ch = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    ch = data[i] === 0 ? ch + data[i + 1] : data[i + 1];
    out.push({ text: lines[line].slice(ch, ch + data[i + 2]), type: legend.tokenTypes[data[i + 3]], mods: data[i + 4] });
  }
  return out;
}

test('semantic tokens are the scanner\'s tokens', async () => {
  const s = await start();
  const legend = s.init.capabilities.semanticTokensProvider.legend;
  for (const f of sources(path.join(root, 'examples'))) {
    const text = fs.readFileSync(f, 'utf8');
    const uri = 'file://' + f;
    await s.open(uri, text);
    const { data } = await s.conn.sendRequest(rpc.SemanticTokensRequest.type, { textDocument: { uri } });
    const toks = decode(text, data, legend);
    const dump = spawnSync(tokdump, [f], { encoding: 'utf8' }).stdout.trim();
    // The dump's tokens, split as it prints them: a string in quotes may hold blanks.
    const want = [...dump.matchAll(/"[^"]*"|\S+/g)].map((m) => m[0]).filter((t) => !['{', ';', '}', 'tkEOF'].includes(t));
    // A string over several lines comes as one token a line: join them back.
    const got = [];
    for (const t of toks) {
      if (t.type === 'string' && got.length && got.at(-1).type === 'string' && !got.at(-1).text.endsWith('"')) got.at(-1).text += '\n' + t.text;
      else got.push({ ...t });
    }
    assert.deepEqual(got.map((t) => t.type === 'string' ? JSON.stringify(JSON.parse(t.text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n'))) : t.text),
      want.map((t) => t.startsWith('"') ? JSON.stringify(t.slice(1, -1)) : t), f);
    const types = Object.fromEntries(got.map((t) => [t.text, t.type]));
    if (text.includes('main()')) assert.equal(types.main, 'function', f);
    if (/\bwhile\b/.test(text)) assert.equal(types.while, 'keyword', f);
  }
  assert.equal(await s.stop(), 0);
});

test('an edit that breaks the program and one that mends it', async () => {
  const s = await start();
  const uri = 'file:///course/edit.src';
  assert.deepEqual(await s.open(uri, prog), []);
  const broken = prog.replace('i = i + 1', 'i = i +');
  const diags = await s.change(uri, broken, 2);
  assert.equal(diags.length, 1);
  assert.equal(diags[0].severity, 1);
  assert.equal(diags[0].range.start.line, 11);
  // While it does not compile, hover and the outline still answer from the last good text.
  const h = await s.conn.sendRequest(rpc.HoverRequest.type, { textDocument: { uri }, position: at(9, 18) });
  assert.match(h.contents.value, /^```\nsquare\(n\)/);
  const outline = await s.conn.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument: { uri } });
  assert.equal(outline.length, 4);
  const warned = await s.change(uri, prog.replace('total = total + squares[i]', 'total = totl + squares[i]'), 3);
  assert.ok(warned.length >= 1 && warned.every((d) => d.severity !== 1), JSON.stringify(warned));
  assert.deepEqual(await s.change(uri, prog, 4), []);
  assert.equal(await s.stop(), 0);
});

test('positions in UTF-16 units by default and in bytes when UTF-8 is agreed', async () => {
  // Two-byte, three-byte and four-byte characters before the mistake on its line.
  const text = 'main()\n  x = "é€😀" + coutn\n  print(x)\n';
  for (const utf8 of [false, true]) {
    const s = await start({ utf8 });
    assert.equal(s.init.capabilities.positionEncoding, utf8 ? 'utf-8' : 'utf-16');
    const uri = 'file:///course/wide.src';
    const diags = await s.open(uri, text);
    const d = diags.find((x) => x.message.includes("'coutn'"));
    assert.ok(d, JSON.stringify(diags));
    const line = lineOf(text, 2);
    const col = Buffer.from(line).indexOf('coutn') + 1;
    assert.deepEqual(d.range, { start: at(1, toUnits(line, col, utf8)), end: at(1, toUnits(line, col + 5, utf8)) });
    const def = await s.conn.sendRequest(rpc.HoverRequest.type, { textDocument: { uri }, position: at(1, toUnits(line, col + 2, utf8)) });
    assert.ok(def === null || typeof def.contents.value === 'string');
    assert.equal(await s.stop(), 0);
  }
});

// The raw side of the protocol: bytes written as a client might get them wrong.
function raw() {
  const proc = server();
  servers.push(proc);
  let buf = Buffer.alloc(0);
  const queue = [];
  let wake = null;
  proc.stdout.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    for (;;) {
      const h = buf.indexOf('\r\n\r\n');
      if (h < 0) break;
      const n = Number(/Content-Length: (\d+)/.exec(buf.subarray(0, h).toString())[1]);
      if (buf.length < h + 4 + n) break;
      queue.push(JSON.parse(buf.subarray(h + 4, h + 4 + n).toString()));
      buf = buf.subarray(h + 4 + n);
    }
    if (wake && queue.length) { const w = wake; wake = null; w(); }
  });
  return {
    proc,
    write: (s) => proc.stdin.write(s),
    send: (m) => { const b = Buffer.from(JSON.stringify(m)); proc.stdin.write(`Content-Length: ${b.length}\r\n\r\n`); proc.stdin.write(b); },
    next: async () => { while (!queue.length) await new Promise((r) => { wake = r; }); return queue.shift(); },
  };
}

test('bad input gets a clear error response, and the server goes on', async () => {
  const c = raw();
  c.send({ jsonrpc: '2.0', id: 1, method: 'textDocument/hover', params: {} });
  assert.deepEqual((await c.next()).error, { code: -32002, message: 'the server is not initialized yet: send initialize first' });
  c.send({ jsonrpc: '2.0', id: 2, method: 'initialize', params: { capabilities: {} } });
  assert.ok((await c.next()).result.capabilities);
  c.write('Content-Length: 5\r\n\r\n{"a":');
  assert.deepEqual(await c.next(), { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'a message that is not JSON' } });
  c.write('Content-Type: x\r\n\r\n');
  assert.equal((await c.next()).error.message, 'a message without a Content-Length header');
  c.send({ jsonrpc: '2.0', id: 3, method: 'textDocument/nothing', params: {} });
  assert.deepEqual((await c.next()).error, { code: -32601, message: "unknown method 'textDocument/nothing'" });
  c.send({ jsonrpc: '2.0', id: 4, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///none.src' }, position: at(0, 0) } });
  assert.deepEqual((await c.next()).error, { code: -32602, message: 'no open document file:///none.src' });
  c.send({ jsonrpc: '2.0', id: 5, method: 'textDocument/hover', params: { position: at(0, 0) } });
  assert.deepEqual((await c.next()).error, { code: -32602, message: "missing 'textDocument'" });

  // A document past the compiler's size limit: its own error, at the start.
  const big = 'main()\n' + '  x = 1\n'.repeat(1300);
  c.send({ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri: 'file:///big.src', languageId: 'stacktools', version: 1, text: big } } });
  const pub = await c.next();
  assert.equal(pub.method, 'textDocument/publishDiagnostics');
  assert.equal(pub.params.diagnostics.length, 1);
  assert.match(pub.params.diagnostics[0].message, /longer than 10000 bytes/);

  // Positions past the end of a document.
  c.send({ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri: 'file:///p.src', languageId: 'stacktools', version: 1, text: prog } } });
  await c.next();
  for (const [id, pos] of [[6, at(40, 0)], [7, at(0, 99)]]) {
    c.send({ jsonrpc: '2.0', id, method: 'textDocument/definition', params: { textDocument: { uri: 'file:///p.src' }, position: pos } });
    assert.deepEqual((await c.next()).error, { code: -32602, message: `position ${pos.line}:${pos.character} is past the end of the document` });
  }
  c.send({ jsonrpc: '2.0', id: 8, method: 'shutdown' });
  assert.equal((await c.next()).result, null);
  c.send({ jsonrpc: '2.0', id: 9, method: 'textDocument/hover', params: {} });
  assert.equal((await c.next()).error.code, -32600);
  c.send({ jsonrpc: '2.0', method: 'exit' });
  assert.equal(await new Promise((r) => c.proc.on('exit', r)), 0);
});

test('a client that goes away ends the server', async () => {
  const c = raw();
  c.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } });
  await c.next();
  c.proc.stdin.end();
  assert.equal(await new Promise((r) => c.proc.on('exit', r)), 1);
});
