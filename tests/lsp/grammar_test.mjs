// The editor extension's grammar, read by the editor's own tokenizer library (vscode-textmate
// over vscode-oniguruma), against the scanner's reading of every example, which the language
// server's semantic tokens give: each token's first character has the scope its kind asks,
// and every other character that is not blank is in a comment.
// Usage: node grammar_test.mjs ROOT STACKLSP
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const [root, stacklsp] = process.argv.slice(-2);
const require = createRequire(path.join(root, 'editors/vscode/package.json'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');
const rpc = require(path.join(root, 'tests/lsp/node_modules/vscode-languageserver-protocol/node.js'));

async function grammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({ createOnigScanner: (p) => new oniguruma.OnigScanner(p), createOnigString: (s) => new oniguruma.OnigString(s) }),
    loadGrammar: async () => vsctm.parseRawGrammar(
      fs.readFileSync(path.join(root, 'editors/vscode/syntaxes/stacktools.tmLanguage.json'), 'utf8'), 'stacktools.tmLanguage.json'),
  });
  return registry.loadGrammar('source.stacktools');
}

// scopes[line][character]: the innermost scopes the grammar gives each character.
function scopesOf(g, text) {
  let stack = vsctm.INITIAL;
  return text.split('\n').map((line) => {
    const r = g.tokenizeLine(line, stack);
    stack = r.ruleStack;
    const at = [];
    for (const t of r.tokens) for (let c = t.startIndex; c < Math.min(t.endIndex, line.length); c++) at[c] = t.scopes.join(' ');
    return at;
  });
}

async function semantic(file, text) {
  const proc = stacklsp.endsWith('.js') ? spawn(process.execPath, [stacklsp]) : spawn(stacklsp);
  const conn = rpc.createProtocolConnection(new rpc.StreamMessageReader(proc.stdout), new rpc.StreamMessageWriter(proc.stdin));
  conn.listen();
  const init = await conn.sendRequest(rpc.InitializeRequest.type, { processId: null, rootUri: null, capabilities: {} });
  const uri = 'file://' + file;
  await conn.sendNotification(rpc.DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'stacktools', version: 1, text } });
  const { data } = await conn.sendRequest(rpc.SemanticTokensRequest.type, { textDocument: { uri } });
  await conn.sendRequest(rpc.ShutdownRequest.type);
  await conn.sendNotification(rpc.ExitNotification.type);
  conn.dispose();
  const types = init.capabilities.semanticTokensProvider.legend.tokenTypes;
  const out = [];
  let line = 0, ch = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    ch = data[i] === 0 ? ch + data[i + 1] : data[i + 1];
    out.push({ line, ch, len: data[i + 2], type: types[data[i + 3]] });
  }
  return out;
}

const want = {
  keyword: /(^| )keyword\.(control|other)\./,
  number: /(^| )constant\.numeric\./,
  string: /(^| )string\.quoted\./,
  operator: /(^| )(keyword\.operator|punctuation)\./,
  function: /(^| )entity\.name\.function/,
  variable: /^source\.stacktools( variable\.other\.stacktools| entity\.name\.function[.a-z]*)?$/,
  parameter: /^source\.stacktools( variable\.other\.stacktools)?$/,
};

test('the grammar colours every example as the scanner reads it', async () => {
  const g = await grammar();
  const files = fs.readdirSync(path.join(root, 'examples')).filter((f) => f.endsWith('.src')).map((f) => path.join(root, 'examples', f));
  files.push(...['pointers', 'print', 'processes', 'control'].flatMap((d) => fs.readdirSync(path.join(root, 'tests/run', d)).filter((f) => f.endsWith('.src')).map((f) => path.join(root, 'tests/run', d, f))));
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8');
    const scopes = scopesOf(g, text);
    const covered = text.split('\n').map((l) => new Array(l.length).fill(false));
    for (const t of await semantic(file, text)) {
      const s = scopes[t.line][t.ch] ?? '';
      assert.match(s, want[t.type], `${path.basename(file)}:${t.line + 1}:${t.ch + 1}: ${t.type} '${text.split('\n')[t.line].slice(t.ch, t.ch + t.len)}'`);
      for (let c = t.ch; c < t.ch + t.len; c++) covered[t.line][c] = true;
    }
    text.split('\n').forEach((l, n) => {
      for (let c = 0; c < l.length; c++)
        if (!covered[n][c] && !/\s/.test(l[c]))
          assert.match(scopes[n][c] ?? '', /comment\.line/, `${path.basename(file)}:${n + 1}:${c + 1}: '${l[c]}' outside every token, not in a comment`);
    });
  }
});
