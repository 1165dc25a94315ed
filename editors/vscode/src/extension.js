// The editor extension: the language (its grammar and rules come from package.json), the
// language server, the debugger and the commands to compile, run and open a file in the
// playground. It uses the native tools when they are installed (the setting's folder, then
// the PATH) and otherwise the ones it carries, built as WebAssembly and run by the editor's
// own node.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const { fragment } = require('../../../web/src/share.js');

let client;
let output;

// tool: how to start NAME, as { command, args, env }, or null when it is neither installed
// nor carried.
function tool(context, name) {
  const dir = vscode.workspace.getConfiguration('stacktools').get('toolsPath');
  const candidates = dir ? [path.join(dir, name)] :
    (process.env.PATH || '').split(path.delimiter).filter(Boolean).map((d) => path.join(d, name));
  for (const c of candidates) {
    try {
      fs.accessSync(c, fs.constants.X_OK);
      if (fs.statSync(c).isFile()) return { command: c, args: [], env: process.env };
    } catch { /* not there */ }
  }
  // The editor's own executable runs a script as node does when asked to.
  const script = context.asAbsolutePath(path.join('tools', name + '.js'));
  if (!fs.existsSync(script)) return null;
  return { command: process.execPath, args: [script], env: { ...process.env, ELECTRON_RUN_AS_NODE: '1' } };
}

function needtool(context, name) {
  const t = tool(context, name);
  if (!t) vscode.window.showErrorMessage(`stacktools: ${name} is not installed: install the tools (make install, or the Debian package) or name their folder in the setting stacktools.toolsPath`);
  return t;
}

function run(t, args, options = {}) {
  return new Promise((resolve) => {
    const p = cp.spawn(t.command, [...t.args, ...args], { env: t.env, ...options });
    let out = '', err = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { err += d; });
    if (options.input !== undefined) p.stdin.end(options.input); else p.stdin.end();
    p.on('error', (e) => resolve({ status: -1, out, err: err + e.message + '\n' }));
    p.on('close', (status) => resolve({ status, out, err }));
  });
}

async function current() {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.languageId !== 'stacktools') {
    vscode.window.showErrorMessage('stacktools: open a program (.src) first');
    return null;
  }
  if (editor.document.isDirty) await editor.document.save();
  return editor.document;
}

// compile: compile -g -W beside the file, as the command line does; its console output and
// diagnostics in the output pane. The object file's path, or null after an error.
async function compile(context, doc) {
  const file = doc.uri.fsPath;
  const r = await run(tool(context, 'compile'), [path.basename(file), '-g', '-W'], { cwd: path.dirname(file) });
  output.clear();
  output.append(r.err);
  output.show(true);
  if (r.status !== 0) {
    output.append(r.out.split('\n').filter(Boolean).pop() + '\n');
    return null;
  }
  output.appendLine(`compiled ${path.basename(file)}`);
  return path.join(path.dirname(file), path.basename(file).replace(/^(\.*[^.]*).*$/, '$1') + '.obj');
}

async function activate(context) {
  output = vscode.window.createOutputChannel('stacktools');
  const lsp = tool(context, 'stacklsp');
  client = new LanguageClient('stacktools', 'stacktools language server',
    { command: lsp.command, args: lsp.args, options: { env: lsp.env } },
    { documentSelector: [{ language: 'stacktools' }] });
  await client.start();
  context.subscriptions.push(client);

  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('stackvm', {
    createDebugAdapterDescriptor() {
      const vm = needtool(context, 'stackvm');
      if (!vm) return undefined;
      return new vscode.DebugAdapterExecutable(vm.command, [...vm.args, '--dap'], { env: vm.env });
    },
  }));

  context.subscriptions.push(vscode.commands.registerCommand('stacktools.compile', async () => {
    const doc = await current();
    if (doc) await compile(context, doc);
  }));
  context.subscriptions.push(vscode.commands.registerCommand('stacktools.run', async () => {
    const doc = await current();
    if (!doc) return;
    const obj = await compile(context, doc);
    if (!obj) return;
    const inputFile = doc.uri.fsPath.replace(/\.src$/, '.input');
    const input = fs.existsSync(inputFile) ? fs.readFileSync(inputFile) : '';
    const vm = needtool(context, 'stackvm');
    if (!vm) return;
    const r = await run(vm, [obj], { input });
    output.append(r.out);
    output.append(r.err);
    output.appendLine(`exit status ${r.status}`);
  }));
  context.subscriptions.push(vscode.commands.registerCommand('stacktools.playground', async () => {
    const doc = await current();
    if (!doc) return;
    const base = vscode.workspace.getConfiguration('stacktools').get('playgroundUrl');
    await vscode.env.openExternal(vscode.Uri.parse(base.replace(/#.*$/, '') + fragment({ source: doc.getText() }), true));
  }));
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
