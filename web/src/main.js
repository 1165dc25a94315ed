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
import { loadmachine, setupmachine, shared, sameshared, restore, outofdate } from './machinepane.js';
import { gutter, follow, clearbreaks } from './breakpoints.js';
import { showlisting } from './listingpane.js';
import { showlayout, setuplayout } from './layoutpane.js';
import { showobject, setupobject } from './objectpane.js';
import { parsemap, funnamed, localname, codelines } from './sourcemap.js';
import { linecolours, colourclass, spanattr, reindex, seteditor, hover, setcursor } from './highlight.js';
import { marksfield, setmarks, reveal, tabs } from './editmarks.js';
import { fragment, shortlink, readlink } from './share.js';
import { kept, keep, label } from './keep.js';
import { $, html, plural, sethtml, pacer } from './html.js';
import { lintextensions, showdiagnostics } from './lint.js';
import { setupexercise, exercisetext } from './exercise.js';
import { embedoptions, setupembed, embedcode, pageaddress, DEFAULT_VIEW } from './embedpage.js';
import { setuphost, machinemessage } from './hostport.js';
import { move as movemachine, setcaselimits } from './machinecontrols.js';
import { reset, stop } from './machineclient.js';

const DEFAULT_EXAMPLE = 'factorial';
const TYPING_PAUSE_MS = 500; // the editor's text is compiled this long after the last edit
const STALE_PANES = ['layout-pane', 'trees-pane', 'listing-pane', 'object-pane', 'machine-pane'];
const examplenames = new Map(examples.map((e) => [e.text, e.name]));

// An embed in another page (embedpage.js): set up before anything is drawn. Its link to the
// full page holds its state as it stands at the click.
const embed = embedoptions(location.search);
if (embed) setupembed(document, embed, () => (saveurl(), pageaddress(location.href) + location.hash));
// An embed answers the page that holds it (hostport.js), listening from the start: what the
// host asks before the link's program is compiled waits for it.
const host = embed && window.parent !== window ? setuphost(window, embed.origin) : null;

// The learner's editing session: the program kept in local storage under id once it is
// his own (it differs from what was loaded into the editor and from every example).
const session = { id: null, loaded: '' };
let storage = null;
try {
  // An embed keeps nothing: the learner's programs are those of the full page.
  if (!embed) storage = window.localStorage;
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
      gutter,
      lineNumbers(),
      lintextensions,
      highlightActiveLineGutter(),
      edithistory(),
      drawSelection(),
      highlightActiveLine(),
      bracketMatching(),
      sourcelanguage,
      marksfield,
      tabs,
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
        // The breakpoints move with their lines (a program pasted over the whole text keeps
        // none of its lines, and so none of them).
        for (const tr of u.transactions) {
          if (!tr.docChanged) continue;
          if (tr.isUserEvent('input.paste') && replacesall(tr)) keepreplaced(tr.startState.doc.toString());
          follow(tr.changes, tr.startState.doc, tr.state.doc);
        }
        if (!setting) editedsince = true;
        edited(!setting);
      }),
      EditorView.contentAttributes.of({ 'aria-label': 'source' }),
      EditorState.readOnly.of(!!embed?.readonly),
    ],
  }),
});
session.loaded = view.state.doc.toString();

// saveurl: the address made to hold the program, its input, breakpoints and turn, and the
// learner's own program kept; resolves once the address is the short link, when shorter.
function saveurl() {
  clearTimeout(url_timer);
  const source = view.state.doc.toString();
  const fields = { source, ...shared(), exercise: exercisetext() };
  const plain = fragment(fields);
  window.history.replaceState(null, '', plain);
  // The short link follows, once compressed, unless the address has changed meanwhile: the
  // page wrote another, or a link was followed in this tab.
  const asked = ++urlasks;
  const settled = shortlink(fields).then((short) => {
    if (asked === urlasks && location.hash === plain && short.length < plain.length) window.history.replaceState(null, '', short);
  });
  if (editedsince && storage && source !== session.loaded && !examplenames.has(source) && source.trim() !== '') {
    session.id ??= Date.now();
    keep(storage, session.id, source);
    showkept();
  }
  editedsince = false;
  return settled;
}
// The host's asks: a source and input loaded, the machine's moves; what the machine pane
// draws is told back.
host?.attach({
  load({ source, input, step }) {
    setsource(source);
    restore({ ...shared(), input, lines: [], words: [], step });
    return compile().then(compiledness);
  },
  move(how) {
    if (how === 'stop') stop();
    else if (how === 'reset') fresh() ?? reset();
    else movemachine(how);
  },
});
setupmachine({
  view, changed: saveurl, fresh,
  shown: host && { output: host.output, state: (s, line, errline) => host.state(machinemessage(s, line, errline)) },
});
// A case of the exercise: its input, step limit and turn in the machine's fields, with the
// check of addresses, the memory and the stack it was graded with, and the program compiled
// and loaded afresh; then a
// run, which stops at the case's error or its step limit, or for one whose output differs
// (at, its step) a jump to the step before the word that prints the first byte that differs.
setupexercise({
  text: opened?.exercise ?? '',
  source: () => view.state.doc.toString(),
  runcase({ input, steps, turn, memory, stack, at }) {
    $('input').value = input;
    $('limit').value = String(steps);
    $('slice').value = String(turn) === $('slice').placeholder ? '' : String(turn);
    $('check').checked = true;
    setcaselimits({ memory, stack });
    saveurl();
    if (at >= 0) compile(false, false, at);
    else compile(true);
  },
});

// replacesall: whether transaction tr replaced the whole text.
function replacesall(tr) {
  let all = false;
  tr.changes.iterChangedRanges((from, to) => {
    if (from === 0 && to === tr.startState.doc.length) all = true;
  });
  return all;
}

// keepreplaced: a program the learner pasted another over kept as it was (an example is
// one click away, and kept nowhere); the pasted one is a session of its own.
function keepreplaced(text) {
  if (storage && text.trim() !== '' && !examplenames.has(text)) {
    keep(storage, session.id ?? Date.now(), text);
    showkept();
  }
  session.id = null;
  session.loaded = '';
}

// The panes show the compile of an older text than the editor's from the first edit until
// the compile of the editor's text: marked out of date, and the machine runs nothing of
// theirs (fresh). The learner's edits are compiled after a pause in typing.
let stale = false;
let pausetimer = 0;
let compiling = null; // the latest compile: { text, done (its promise) }

// edited: the editor's text changed; bylearner: by the learner, whose pause compiles it
// (the page compiles what it puts in the editor at once).
function edited(bylearner) {
  if (!stale) {
    stale = true;
    for (const id of STALE_PANES) $(id).classList.add('stale');
    const status = $('status');
    status.className = 'stale';
    status.textContent = 'edited: compiled once you pause';
    $('shared').hidden = true;
    outofdate();
  }
  if (!bylearner) return;
  clearTimeout(pausetimer);
  pausetimer = setTimeout(() => {
    if (stale) compile(false, true);
  }, TYPING_PAUSE_MS);
}

// fresh: null when the panes show the compile of the editor's text; else the promise of that
// compile, made now unless it is under way.
function fresh() {
  if (!stale) return null;
  if (compiling && compiling.text === view.state.doc.toString()) return compiling.done;
  return compile(false, true);
}

// setsource: the editor's text replaced by the page (an example, a link, a kept program),
// a program of its own without breakpoints; id: the kept program's session, which edits go
// on keeping.
function setsource(text, id = null) {
  clearbreaks();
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
// Share: the link to the program as it stands copied, and said so.
$('share').addEventListener('click', async () => {
  await saveurl();
  const said = $('shared');
  said.hidden = false;
  try {
    await navigator.clipboard.writeText(location.href);
    said.textContent = 'link copied';
  } catch {
    // The browser keeps the clipboard from the page: the address bar holds the link.
    said.textContent = 'the address holds the link: copy it from there';
  }
});
// Copy embed code: the <iframe> of an embed of the program as it stands, its source and
// output, or its source and the machine once it has gone a step (embedpage.js).
$('embedcode').addEventListener('click', async () => {
  await saveurl();
  const view = shared().step > 0 ? ['source', 'machine'] : DEFAULT_VIEW;
  const code = embedcode(pageaddress(location.href), location.hash, { view });
  const said = $('shared');
  said.hidden = false;
  try {
    await navigator.clipboard.writeText(code);
    said.textContent = 'embed code copied';
  } catch {
    // The browser keeps the clipboard from the page: the code shown, to copy by hand.
    sethtml(said, html`the embed code: <input readonly size="24" aria-label="embed code" value="${code}">`);
    said.querySelector('input').select();
  }
});
// A link to another program opened in this tab changes only the fragment.
// The link is read from the event: the page's own address updates (the step, a little after
// a run) may have replaced the address by the time the event comes.
window.addEventListener('hashchange', async (e) => {
  const f = await readlink(new URL(e.newURL).hash);
  if (f === null) return;
  if (f.source === view.state.doc.toString() && sameshared(f)) return;
  setsource(f.source);
  restore(f);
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

// The program of the latest compile as the panes link it: the map, each code line's colour,
// the object file's code words.
const program = { map: null, maptext: null, colours: null, code: null, error: '' };
// compiledness: whether the latest compile made an object file, and the compiler's error.
const compiledness = () => ({ compiled: program.code !== null && program.error === '', error: program.error });

// compile: the compiler and the positions entry point on the editor's text; the object file
// goes into a fresh machine, which runs it at once when andrun is set (Ctrl-Enter). A compile
// the page makes of itself (same) leaves the machine where it stands when the object file is
// the one it runs (an edit of a comment, of blanks), taking the new map of it. Returns the
// promise of the panes drawn. step: the machine goes to that step once loaded (a fresh load).
function compile(andrun = false, same = false, step = 0) {
  clearTimeout(pausetimer);
  const text = view.state.doc.toString();
  // A compile the browser could not run says so in the header rather than leave the page
  // waiting for it.
  const done = compiletext(text, andrun, same, step).catch((e) => {
    const status = $('status');
    status.className = 'failed';
    status.textContent = `the compiler did not run: ${e.message}`;
  });
  compiling = { text, done };
  return compiling.done;
}

async function compiletext(sourcetext, andrun, same, step) {
  const number = ++compiles;
  saveurl();
  const source = new TextEncoder().encode(sourcetext);
  const t0 = performance.now();
  const still = pacer(() => number === compiles);
  // The compiler and the positions entry point, and the panes after, in tasks of some tens of
  // milliseconds at most (still, a pacer), so that the page answers keys and draws frames
  // meanwhile; a newer compile stops them.
  let ran = 0; // the milliseconds of the runs alone
  const timed = async (...args) => {
    const a = performance.now();
    const r = await run(...args);
    ran += performance.now() - a;
    return r;
  };
  const c = await timed('compile', source, ['-g', '-W']);
  if (!(await still())) return;
  const t = await timed('positions', source);
  if (!(await still())) return;
  const s = await timed('positions', source, ['trees']);
  if (!(await still())) return;
  // What the compiler made read in a task of its own; the program's parts are set together
  // with the machine's load after it.
  const parts = splitconsole(decoder.decode(c.stdout));
  const objtext = c.object ? decoder.decode(c.object) : '';
  const map = c.status === 0 ? parsemap(c.map) : null;
  const code = c.object ? parseobject(objtext) : null;
  if (!(await still())) return;
  // Edited while it compiled: the panes show it, still out of date, until the compile of the
  // newer text.
  stale = sourcetext !== view.state.doc.toString();
  if (!stale) for (const id of STALE_PANES) $(id).classList.remove('stale');
  program.map = map;
  program.maptext = c.status === 0 ? c.map : null; // the machine's check names things by it
  program.colours = map ? linecolours(codelines(map)) : null;
  program.code = code;
  program.error = c.status === 0 ? '' : parts.error.replace(/\n$/, '');
  view.dispatch({ effects: setmarks.of({ colours: program.colours, hl: null, pc: null, error: null }) });
  // The editor and the machine first: the editor's updates read the layout, which the panes
  // built before them would have the browser lay out twice.
  const found = showerror(c.status, parts.error, decoder.decode(c.stderr));
  loadmachine(c.status === 0 ? c.object : null, { run: andrun, same, step, prog: program, why: parts.error.replace(/\n$/, '') });
  const status = $('status');
  status.className = c.status === 0 ? 'ok' : 'failed';
  status.textContent = c.status === 0
    ? `compiled: ${plural(parts.names.length, 'function')}, ${source.length} bytes` +
      (found.warnings ? `, ${plural(found.warnings, 'warning')}` : '')
    : `compile failed (exit status ${c.status})`;
  status.title = `${ran.toFixed(1)} ms`;
  if (stale) {
    stale = false;
    edited(false);
  }
  // The panes of what the compiler made, what is in sight of each first.
  if (!(await still())) return;
  const listingrest = showlisting(parts.names, parts.listing, program.map, program.colours);
  reindex('listing');
  if (!(await still())) return;
  showobject(c.object, objtext, program.code, program.map, program.colours);
  reindex('object');
  if (!(await still())) return;
  showlayout(sourcetext, parsetokens(decoder.decode(t.stdout)).tokens, program.colours);
  reindex('layout');
  if (!(await still())) return;
  const treesrest = showtreepane(parts.trees, parsetreespans(decoder.decode(s.stdout)), still);
  reindex('trees');
  // What is in sight of every pane is drawn; the rest of the long ones follows.
  document.body.dataset.firstMs = (performance.now() - t0).toFixed(3);
  if (!(await treesrest())) return;
  reindex('trees');
  if (!(await listingrest(still))) return;
  // For the benchmarks: the compile alone, and until the panes are on the screen (the frame
  // after the one that lays them out).
  document.body.dataset.compileMs = ran.toFixed(3);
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

// The trees pane: each function's dump and picture, its locals named beside their numbers
// and each box linked to its span.
function showtreepane(trees, spans, still) {
  return showtrees($('trees'), trees, (text) => {
    const i = trees.indexOf(text);
    const f = funnamed(program.map, /^\(fun (\S+) /.exec(text)?.[1]);
    let lo = Infinity;
    let hi = -Infinity;
    for (const span of spans[i] ?? []) {
      if (!span) continue;
      lo = Math.min(lo, span.line);
      hi = Math.max(hi, span.endline);
    }
    return {
      lines: lo <= hi ? [lo, hi] : null,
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
  }, () => reindex('trees'), still);
}

// The highlight's panes, and the source pane's side of it: the editor marks the line or
// span and brings it into sight; the pointer over a line of text points at that line.
setuplayout();
setupobject();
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

// An embed with the run option runs at once; else the machine goes to the link's step.
ready().then(() => {
  if (opened) restore(opened);
  return compile(!!embed?.run).then(() => {
    document.body.dataset.ready = performance.now().toFixed(1);
    host?.ready(compiledness());
  });
});
