// How soon the language server answers an edit: the time from a didChange to the diagnostics
// it publishes for that text, over EDITS edits of a program of the compiler's largest size
// (each edit changes one number, as typing does), for each server given; the median and the
// slowest, and the processor time an edit takes. Usage: node bench/lsp.mjs ROOT EDITS SERVER... (a .js server runs under node)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [root, edits, ...servers] = process.argv.slice(2);
const require = createRequire(path.resolve(root, 'tests/lsp/package.json'));
const rpc = require('vscode-languageserver-protocol/node.js');

// A program just under 10,000 bytes: functions of a few statements each, and a main that
// calls them.
function program(n) {
  let s = '';
  for (let i = 0; s.length < 9000; i++) s += `f${i}(a, b)\n  c = a * ${i} + b\n  while (c > 100)\n    c = c - 7\n  return c\n\n`;
  return s + `main()\n  print(f0(${n}, 2), "\\n")\n`;
}

for (const server of servers) {
  const proc = server.endsWith('.js') ? spawn(process.execPath, [server]) : spawn(server);
  const conn = rpc.createProtocolConnection(new rpc.StreamMessageReader(proc.stdout), new rpc.StreamMessageWriter(proc.stdin));
  let resolve;
  conn.onNotification(rpc.PublishDiagnosticsNotification.type, () => resolve());
  conn.listen();
  await conn.sendRequest(rpc.InitializeRequest.type, { processId: null, rootUri: null, capabilities: {} });
  const uri = 'file:///bench/big.src';
  let done = new Promise((r) => { resolve = r; });
  await conn.sendNotification(rpc.DidOpenTextDocumentNotification.type, { textDocument: { uri, languageId: 'stacktools', version: 1, text: program(0) } });
  await done;
  const times = [];
  for (let i = 1; i <= Number(edits); i++) {
    done = new Promise((r) => { resolve = r; });
    const t = process.hrtime.bigint();
    await conn.sendNotification(rpc.DidChangeTextDocumentNotification.type, { textDocument: { uri, version: i + 1 }, contentChanges: [{ text: program(i) }] });
    await done;
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  // The processor time of the server and the compiles it waited for (its children), which a
  // loaded machine does not stretch as it does the wall clock; in clock ticks of 10 ms.
  const stat = fs.readFileSync(`/proc/${proc.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const cpu = (Number(stat[11]) + Number(stat[12]) + Number(stat[13]) + Number(stat[14])) * 10;
  await conn.sendRequest(rpc.ShutdownRequest.type);
  await conn.sendNotification(rpc.ExitNotification.type);
  conn.dispose();
  times.sort((a, b) => a - b);
  console.log(`${path.basename(server).padEnd(14)} ${program(0).length} bytes, ${edits} edits: median ${times[times.length >> 1].toFixed(1)} ms, ` +
    `slowest ${times.at(-1).toFixed(1)} ms; processor time ${(cpu / (Number(edits) + 1)).toFixed(1)} ms an edit`);
}
