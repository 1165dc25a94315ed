// The playground page: the editor, and the panes that show what the compiler made of its
// source. A compile runs the compiler (with -W, for its diagnostics in the editor) and the
// layout entry point, each in a fresh instance.
import { EditorState } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, drawSelection, highlightActiveLine, highlightActiveLineGutter,
} from '@codemirror/view';
import { defaultKeymap, history as edithistory, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching } from '@codemirror/language';
import examples from 'virtual:examples';
import { sourcelanguage } from './lang.js';
import { run, ready } from './runner.js';
import { splitconsole, errorline, parsetokens } from './output.js';
import { parsetree, treesvg } from './tree.js';
import { loadprogram } from './machine.js';
import { $, html, plural, sethtml } from './html.js';
import { lintextensions, showdiagnostics } from './lint.js';

const DEFAULT_EXAMPLE = 'factorial';

// The source lives in the address after "#src=", as base64url of its UTF-8 bytes, so that
// a link reopens the same program; the fragment never goes to the server.
function encodesource(text) {
  let bin = '';
  for (const b of new TextEncoder().encode(text)) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function decodesource(code) {
  const bin = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder().decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
}
function sourcefromurl() {
  const m = /^#src=([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!m) return null;
  try {
    return decodesource(m[1]);
  } catch {
    return null;
  }
}

let url_timer = 0;
const view = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: sourcefromurl() ?? examples.find((e) => e.name === DEFAULT_EXAMPLE).text,
    extensions: [
      lineNumbers(),
      lintextensions,
      highlightActiveLineGutter(),
      edithistory(),
      drawSelection(),
      highlightActiveLine(),
      bracketMatching(),
      sourcelanguage,
      keymap.of([
        { key: 'Ctrl-Enter', mac: 'Cmd-Enter', run: () => (compile(true), true), preventDefault: true },
        indentWithTab,
        ...defaultKeymap,
        ...historyKeymap,
      ]),
      EditorView.updateListener.of((u) => {
        if (!u.docChanged) return;
        clearTimeout(url_timer);
        url_timer = setTimeout(saveurl, 250);
      }),
    ],
  }),
});

function saveurl() {
  clearTimeout(url_timer);
  window.history.replaceState(null, '', '#src=' + encodesource(view.state.doc.toString()));
}

function setsource(text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  saveurl();
}

for (const e of examples) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = e.name;
  b.dataset.example = e.name;
  b.addEventListener('click', () => {
    setsource(e.text);
    compile();
  });
  $('examples').appendChild(b);
}
$('compile').addEventListener('click', () => compile());
// A link to another program opened in this tab changes only the fragment.
window.addEventListener('hashchange', () => {
  const source = sourcefromurl();
  if (source === null || source === view.state.doc.toString()) return;
  setsource(source);
  compile();
});
document.addEventListener('keydown', (ev) => {
  if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey) && !view.hasFocus) {
    ev.preventDefault();
    compile(true);
  }
});

const decoder = new TextDecoder();
let compiles = 0; // the latest compile's number: an older one's results are dropped
let objecturl = null;

// compile: the compiler and the layout entry point on the editor's text; the object file
// goes into a fresh machine, which runs it at once when andrun is set (Ctrl-Enter).
async function compile(andrun = false) {
  const number = ++compiles;
  saveurl();
  const sourcetext = view.state.doc.toString();
  const source = new TextEncoder().encode(sourcetext);
  const t0 = performance.now();
  const [c, t] = await Promise.all([run('compile', source, ['-W']), run('tokens', source)]);
  const t1 = performance.now();
  if (number !== compiles) return;
  const text = decoder.decode(c.stdout);
  const parts = splitconsole(text);
  showlayout(sourcetext, parsetokens(decoder.decode(t.stdout)).tokens);
  showtrees(parts.trees);
  $('names').textContent = parts.names.map((n) => n + '\n').join('');
  showlisting(parts.listing);
  showobject(c.object);
  const found = showerror(c.status, parts.error, decoder.decode(c.stderr));
  loadprogram(c.status === 0 ? c.object : null, andrun);
  const status = $('status');
  status.className = c.status === 0 ? 'ok' : 'failed';
  status.textContent = c.status === 0
    ? `compiled: ${plural(parts.names.length, 'function')}, ${source.length} bytes` +
      (found.warnings ? `, ${plural(found.warnings, 'warning')}` : '')
    : `compile failed (exit status ${c.status})`;
  status.title = `${(t1 - t0).toFixed(1)} ms`;
  // For the benchmarks: the compile alone, and until the panes are on the screen (the frame
  // after the one that lays them out).
  document.body.dataset.compileMs = (t1 - t0).toFixed(3);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  document.body.dataset.renderMs = (performance.now() - t0).toFixed(3);
  document.body.dataset.compiled = String(number);
}

// The error line as the compiler prints it, under the editor; the diagnostics of -W, the
// error's among them, in the editor and the list. Returns their counts.
function showerror(status, error, stderr) {
  const box = $('error');
  box.hidden = status === 0 && error === '';
  box.textContent = error.replace(/\n$/, '');
  return showdiagnostics(view, stderr, status, error.replace(/\n$/, ''), status === 0 ? 0 : errorline(error));
}

function showobject(bytes) {
  const link = $('download');
  if (objecturl) URL.revokeObjectURL(objecturl);
  objecturl = null;
  $('object').textContent = bytes ? decoder.decode(bytes) : '';
  link.hidden = !bytes;
  if (bytes) {
    objecturl = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    link.href = objecturl;
  }
}

// The layout pane: a row per source line with the tokens on it; the tokens the layout
// rule inserts at the end of input come on a row of their own. Built as one text, which
// the browser parses faster than it takes thousands of elements one by one.
function showlayout(source, tokens) {
  const lines = source.split('\n');
  const byline = new Map();
  for (const tk of tokens) {
    if (!byline.has(tk.line)) byline.set(tk.line, []);
    byline.get(tk.line).push(tk);
  }
  const rows = [];
  const last = Math.max(lines.length, ...byline.keys());
  for (let n = 1; n <= last; n++) {
    const past = n > lines.length || (n === lines.length && lines[n - 1] === '');
    if (past && !byline.has(n)) continue;
    const toks = (byline.get(n) ?? []).map((tk) => {
      const text = tk.cls === 'e' ? 'tkEOF' : tk.cls === 'x' ? 'tkOTHER' : tk.text;
      const title = tk.inserted ? html` title="inserted by the layout rule"`
        : tk.cls === 'x' && html` title="a character that starts no token"`;
      return html`<span class="tok ${tk.cls}${tk.inserted && ' ins'}"${title}>${text}</span>`;
    });
    rows.push(past
      ? html`<div class="row end"><span class="ln"></span><span class="src">end of input</span><span class="toks">${toks}</span></div>`
      : html`<div class="row"><span class="ln">${n}</span><span class="src">${lines[n - 1]}</span><span class="toks">${toks}</span></div>`);
  }
  sethtml($('layout'), html`${rows}`);
}

// The listing, a span per line with its code address (the ":name" line of a fun word has
// that word's), so a line can be found and marked by address.
function showlisting(listing) {
  const lines = [];
  let addr = '';
  for (const line of listing.split('\n').slice(0, -1)) {
    const m = /^(\d+) /.exec(line);
    if (m) addr = m[1];
    lines.push(html`<span class="line" data-addr="${addr}">${line}\n</span>`);
  }
  sethtml($('listing'), html`${lines}`);
}

// The trees pane: each function's picture, with its line of the dump beside it.
function showtrees(trees) {
  const box = $('trees');
  const items = trees.map((text) => {
    const div = document.createElement('div');
    div.className = 'tree';
    const pre = document.createElement('pre');
    pre.className = 'dump';
    pre.textContent = text;
    const picture = document.createElement('div');
    picture.className = 'picture';
    const root = parsetree(text);
    if (root) sethtml(picture, treesvg(root));
    div.append(pre, picture);
    return div;
  });
  box.replaceChildren(...items);
}

ready.then(() => compile().then(() => {
  document.body.dataset.ready = performance.now().toFixed(1);
}));
