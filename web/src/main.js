// The playground page: the editor, and the panes that show what the compiler made of its
// source. A compile runs the compiler (with -g, for the map of source positions, and -W, for
// its diagnostics in the editor) and the positions entry point (the layout's tokens, the
// trees' spans), each in a fresh instance.
import { EditorState } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, drawSelection, highlightActiveLine, highlightActiveLineGutter,
} from '@codemirror/view';
import { defaultKeymap, history as edithistory, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching } from '@codemirror/language';
import examples from 'virtual:examples';
import { sourcelanguage } from './lang.js';
import { run, ready } from './runner.js';
import { splitconsole, errorline, parsetokens, parsetreespans, parseobject } from './output.js';
import { showtrees, setup as setuptrees } from './treepane.js';
import { loadprogram, machinestate } from './machine.js';
import { parsemap, funnamed, localname, codelines, wordat } from './sourcemap.js';
import { linecolours, colourclass, spanattr, addpane, reindex, seteditor, hover, setcursor } from './highlight.js';
import { marksfield, setmarks, reveal } from './editmarks.js';
import { fragment, shortlink, readlink } from './share.js';
import { kept, keep, label } from './keep.js';
import { explain } from './instr.js';
import { showtip, hidetip } from './tip.js';
import { $, html, plural, sethtml } from './html.js';
import { lintextensions, showdiagnostics } from './lint.js';

const DEFAULT_EXAMPLE = 'factorial';
const examplenames = new Map(examples.map((e) => [e.text, e.name]));

// The learner's editing session: the program kept in local storage under id once it is
// his own (it differs from what was loaded into the editor and from every example).
const session = { id: null, loaded: '' };
let storage = null;
try {
  storage = window.localStorage;
} catch {
  // No storage in this browser: nothing is kept.
}

const opened = await readlink(location.hash);
let url_timer = 0;
let urlasks = 0; // the latest address written: an older one's short link comes too late
let setting = false; // the editor's text is being replaced by the page, not edited
let editedsince = false; // the learner has edited since the program was last kept
const view = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: opened?.source ?? examples.find((e) => e.name === DEFAULT_EXAMPLE).text,
    extensions: [
      machinestate.breakgutter,
      lineNumbers(),
      lintextensions,
      highlightActiveLineGutter(),
      edithistory(),
      drawSelection(),
      highlightActiveLine(),
      bracketMatching(),
      sourcelanguage,
      marksfield,
      keymap.of([
        { key: 'Ctrl-Enter', mac: 'Cmd-Enter', run: () => (compile(true), true), preventDefault: true },
        indentWithTab,
        ...defaultKeymap,
        ...historyKeymap,
      ]),
      EditorView.updateListener.of((u) => {
        if (u.selectionSet || u.focusChanged) setcursor(u.view.hasFocus ? u.state.doc.lineAt(u.state.selection.main.head).number : 0);
        if (!u.docChanged) return;
        clearTimeout(url_timer);
        url_timer = setTimeout(saveurl, 250);
        if (!setting) editedsince = true;
      }),
      EditorView.contentAttributes.of({ 'aria-label': 'source' }),
    ],
  }),
});
session.loaded = view.state.doc.toString();
machinestate.view = view;

// saveurl: the address made to hold the program, its input, breakpoints and turn, and the
// learner's own program kept.
function saveurl() {
  clearTimeout(url_timer);
  const source = view.state.doc.toString();
  const fields = { source, ...machinestate.shared() };
  const plain = fragment(fields);
  window.history.replaceState(null, '', plain);
  // The short link follows, once compressed, unless the address has changed meanwhile.
  const asked = ++urlasks;
  shortlink(fields).then((short) => {
    if (asked === urlasks && short.length < plain.length) window.history.replaceState(null, '', short);
  });
  if (editedsince && storage && source !== session.loaded && !examplenames.has(source) && source.trim() !== '') {
    session.id ??= Date.now();
    keep(storage, session.id, source);
    showkept();
  }
  editedsince = false;
}
machinestate.changed = saveurl;

// setsource: the editor's text replaced by the page (an example, a link, a kept program);
// id: the kept program's session, which edits go on keeping.
function setsource(text, id = null) {
  setting = true;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  setting = false;
  editedsince = false;
  session.id = id;
  session.loaded = text;
  saveurl();
}

// The kept programs, newest first, in the header's list; the notice offers the learner's
// program back once an example has replaced it.
function showkept() {
  const list = storage ? kept(storage) : [];
  const box = $('kept');
  box.hidden = list.length === 0;
  const now = Date.now();
  sethtml(box, html`<option value="">your programs\u2026</option>${list.map((e) => html`<option value="${e.id}">${label(e, now)}</option>`)}`);
}
function openkept(id) {
  const e = kept(storage).find((k) => k.id === id);
  if (!e) return;
  notice('');
  setsource(e.text, e.id);
  compile();
}
function notice(text, id = null) {
  const box = $('notice');
  box.hidden = text === '';
  if (!text) return box.replaceChildren();
  sethtml(box, html`${text} <button type="button" data-kept="${id}">back to your program</button> <button type="button" data-close aria-label="close">\u00d7</button>`);
}

for (const e of examples) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = e.name;
  b.dataset.example = e.name;
  b.addEventListener('click', () => {
    saveurl();
    const mine = session.id;
    setsource(e.text);
    notice(mine !== null ? `The example ${e.name} replaced your program; it is kept in this browser.` : '', mine);
    compile();
  });
  $('examples').appendChild(b);
}
$('kept').addEventListener('change', (e) => {
  const id = Number(e.target.value);
  e.target.value = '';
  if (id) openkept(id);
});
$('notice').addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b) return;
  if (b.dataset.kept) openkept(Number(b.dataset.kept));
  else notice('');
});
showkept();
if (!opened && storage && kept(storage).length) notice('Your last program is kept in this browser.', kept(storage)[0].id);

$('compile').addEventListener('click', () => compile());
// A link to another program opened in this tab changes only the fragment.
window.addEventListener('hashchange', async () => {
  const f = await readlink(location.hash);
  if (f === null) return;
  if (f.source === view.state.doc.toString() && machinestate.sameshared(f)) return;
  machinestate.restore(f);
  setsource(f.source);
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

// The program of the latest compile as the panes link it: the map, each code line's colour,
// the object file's code words.
const program = { map: null, maptext: null, colours: null, code: null };

// compile: the compiler and the positions entry point on the editor's text; the object file
// goes into a fresh machine, which runs it at once when andrun is set (Ctrl-Enter).
async function compile(andrun = false) {
  const number = ++compiles;
  saveurl();
  const sourcetext = view.state.doc.toString();
  const source = new TextEncoder().encode(sourcetext);
  const t0 = performance.now();
  const [c, t, s] = await Promise.all([run('compile', source, ['-g', '-W']), run('positions', source), run('positions', source, ['trees'])]);
  const t1 = performance.now();
  if (number !== compiles) return;
  const text = decoder.decode(c.stdout);
  const parts = splitconsole(text);
  const objtext = c.object ? decoder.decode(c.object) : '';
  program.map = c.status === 0 ? parsemap(c.map) : null;
  program.maptext = c.status === 0 ? c.map : null; // the machine's check names things by it
  program.colours = program.map ? linecolours(codelines(program.map)) : null;
  program.code = c.object ? parseobject(objtext) : null;
  view.dispatch({ effects: setmarks.of({ colours: program.colours, hl: null, pc: null, error: null }) });
  // The editor and the machine first: the editor's updates read the layout, which the panes
  // built before them would have the browser lay out twice.
  const found = showerror(c.status, parts.error, decoder.decode(c.stderr));
  loadprogram(c.status === 0 ? c.object : null, andrun, program);
  showlayout(sourcetext, parsetokens(decoder.decode(t.stdout)).tokens);
  showtreepane(parts.trees, parsetreespans(decoder.decode(s.stdout)));
  $('names').textContent = parts.names.map((n) => n + '\n').join('');
  showlisting(parts.listing);
  showobject(c.object, objtext);
  for (const p of ['layout', 'trees', 'listing', 'object']) reindex(p);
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

// item: the attributes that make an element an item of the highlight (highlight.js): its
// line, its span and its line's colour.
function item(line, span) {
  if (!line) return { cls: '', attrs: '' };
  return {
    cls: colourclass(program.colours, line),
    attrs: html` data-line="${line}"${span && html` data-span="${spanattr(span)}"`}`,
  };
}

// The object file, each code word a span of its own with its address and its line.
function showobject(bytes, text) {
  const link = $('download');
  if (objecturl) URL.revokeObjectURL(objecturl);
  objecturl = null;
  link.hidden = !bytes;
  const o = program.code;
  if (!bytes || !o) {
    $('object').textContent = text;
    return;
  }
  const out = [];
  let pos = 0;
  for (let a = 1; a <= o.n; a++) {
    const at = o.at[a];
    const end = text.indexOf(' ', at);
    const w = wordat(program.map, a);
    const it = item(w?.line, w);
    out.push(text.slice(pos, at), html`<span class="w ${it.cls}" data-addr="${a}"${it.attrs}>${text.slice(at, end)}</span>`);
    pos = end;
  }
  out.push(text.slice(pos));
  sethtml($('object'), html`${out}`);
  objecturl = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.href = objecturl;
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
      // An inserted token belongs to its row's line, but takes no colour: it has no text.
      const it = tk.span ? item(tk.span.line, tk.span) : { cls: '', attrs: !past && html` data-line="${n}"` };
      return html`<span class="tok ${tk.cls}${tk.inserted && ' ins'}${it.cls && ' ' + it.cls}"${title}${it.attrs}>${text}</span>`;
    });
    rows.push(past
      ? html`<div class="row end"><span class="ln"></span><span class="src">end of input</span><span class="toks">${toks}</span></div>`
      : html`<div class="row"><span class="ln">${n}</span><span class="src">${lines[n - 1]}</span><span class="toks">${toks}</span></div>`);
  }
  sethtml($('layout'), html`${rows}`);
}

// The listing, a span per line with its code address (the ":name" line of a fun word has
// that word's), so a line can be found and marked by address, and its word's line and span.
function showlisting(listing) {
  const lines = [];
  let addr = '';
  for (const line of listing.split('\n').slice(0, -1)) {
    const m = /^(\d+) /.exec(line);
    if (m) addr = m[1];
    const w = wordat(program.map, Number(addr));
    const it = item(w?.line, w);
    lines.push(html`<span class="line${it.cls && ' ' + it.cls}" data-addr="${addr}"${it.attrs}>${line}\n</span>`);
  }
  sethtml($('listing'), html`${lines}`);
}

// The trees pane: each function's dump and picture, its locals named beside their numbers
// and each box linked to its span.
function showtreepane(trees, spans) {
  showtrees($('trees'), trees, (text) => {
    const i = trees.indexOf(text);
    const f = funnamed(program.map, /^\(fun (\S+) /.exec(text)?.[1]);
    return {
      name: (node) => localname(f, Number(node.label.slice(1))),
      // A block (do) is made by the layout rule, of no line of its own: it points at its
      // span, but takes no line's colour.
      extra: (node) => {
        const span = spans[i]?.[node.id];
        if (!span) return null;
        if (node.kind === 'op' && node.label === 'do') return { cls: '', data: { line: 0, span: spanattr(span) } };
        return { cls: colourclass(program.colours, span.line), data: { line: span.line, span: spanattr(span) } };
      },
    };
  }, () => reindex('trees'));
}

// The highlight's panes, and the source pane's side of it: the editor marks the line or
// span and brings it into sight; the pointer over a line of text points at that line.
addpane('layout', $('layout'), $('layout'));
addpane('trees', $('trees'), $('trees'));
addpane('listing', $('listing'), $('listing').parentElement);
addpane('object', $('object'), $('object').parentElement);
seteditor({
  mark: (target) => view.dispatch({ effects: setmarks.of({ hl: target }) }),
  reveal: (target) => reveal(view, target),
});
let pointerline = 0;
view.contentDOM.addEventListener('mousemove', (e) => {
  const pos = view.posAtCoords({ x: e.clientX, y: e.clientY }, false);
  const line = view.state.doc.lineAt(pos).number;
  if (line === pointerline) return;
  pointerline = line;
  hover({ line, pane: 'source' });
});
view.contentDOM.addEventListener('mouseleave', () => {
  pointerline = 0;
  hover(null);
});
setuptrees($('trees'));

// Hovering (or focusing) a listing line tells what its instruction does.
$('listing').addEventListener('mouseover', (e) => {
  const line = e.target.closest('.line');
  if (!line) return;
  const text = line.textContent.replace(/^\d+ +(:\S+\n +)?/, '').trim();
  const x = explain(text);
  if (!x) return hidetip();
  showtip(line, html`<b>${x.head}</b> ${x.meaning}${x.argument && html`<br><i>argument</i>: ${x.argument}`}${x.stack && html`<br>${x.stack}`}`);
});
$('listing').addEventListener('mouseleave', hidetip);

ready.then(() => {
  if (opened) machinestate.restore(opened);
  return compile().then(() => {
    document.body.dataset.ready = performance.now().toFixed(1);
  });
});
