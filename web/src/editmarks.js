// The editor's marks of the program as the compiler and the machine see it: each code line's
// colour, the highlighted line or span (highlight.js), the span of the word the machine runs
// next, the span of a run-time error with its message, and the breakpoints in a gutter of
// their own, which a click (or F9 on the cursor's line) sets and clears.
import { EditorState, StateEffect, StateField, RangeSet } from '@codemirror/state';
import { EditorView, Decoration, GutterMarker, gutter, WidgetType, keymap, MatchDecorator, ViewPlugin } from '@codemirror/view';
import { spanoffsets } from './sourcemap.js';

// The marks, all set from outside: colours, a Map of line to colour number; hl, the
// highlighted { line } or { span }; pc, the next word's span; error, { span, text } of a
// run-time error; breaks, the Set of lines with a breakpoint; wordbreaks, the Set of lines
// whose code holds a word with a breakpoint of its own (set in the listing). Editing drops
// what spans point at, which no longer is what the machine ran, and the colours of lines,
// until the next compile; the breakpoints move with their lines (movelines).
export const setmarks = StateEffect.define();
const empty = { colours: null, hl: null, pc: null, error: null, breaks: new Set(), wordbreaks: new Set() };

// The field holds the marks and their decorations, made from the state (not by a plugin:
// the error's text is a block below its line).
export const marksfield = StateField.define({
  create: (state) => ({ ...empty, deco: decorations(state, empty) }),
  update(marks, tr) {
    let m = marks;
    if (tr.docChanged) {
      const move = (lines) => movelines(lines, tr.changes, tr.startState.doc, tr.state.doc);
      m = { ...m, colours: null, hl: null, pc: null, error: null, breaks: move(m.breaks), wordbreaks: move(m.wordbreaks) };
    }
    for (const e of tr.effects) if (e.is(setmarks)) m = { ...m, ...e.value };
    return m === marks ? m : { ...m, deco: decorations(tr.state, m) };
  },
  provide: (f) => EditorView.decorations.from(f, (m) => m.deco),
});

// movelines: the line numbers of before (a Set) where they are after changes: each line
// goes where its text went; a line whose text and line break were deleted goes too.
export function movelines(lines, changes, before, after) {
  const out = new Set();
  for (const n of lines) {
    if (n > before.lines) continue;
    const { from, to } = before.line(n);
    let gone = false;
    changes.iterChanges((fa, ta) => {
      if (fa <= from && ta >= to && ta > fa && (fa < from || ta > to)) gone = true;
    });
    if (!gone) out.add(after.lineAt(changes.mapPos(from, 1)).number);
  }
  return out;
}

// putmarks: the marks in value set in the editor where any of them differs from what it
// shows. A transaction builds the decorations and redraws the lines and the gutter, some
// 3 ms, which a pause or an end that leaves the marks as they were need not wait for.
export function putmarks(view, value) {
  const m = view.state.field(marksfield);
  if (Object.keys(value).some((k) => !same(m[k], value[k]))) view.dispatch({ effects: setmarks.of(value) });
}

// same: two values of a mark alike: sets by their members, spans and errors by their
// fields, the colours (a Map) only as the same one.
function same(a, b) {
  if (a === b) return true;
  if (a instanceof Set || b instanceof Set)
    return a instanceof Set && b instanceof Set && a.size === b.size && [...a].every((x) => b.has(x));
  if (a instanceof Map || !a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => same(a[k], b[k]));
}

const linedeco = new Map();
const line = (cls) => {
  if (!linedeco.has(cls)) linedeco.set(cls, Decoration.line({ class: cls }));
  return linedeco.get(cls);
};
const hlspan = Decoration.mark({ class: 'cm-hlspan' });
const pcspan = Decoration.mark({ class: 'cm-pcspan' });

class ErrorText extends WidgetType {
  constructor(text) {
    super();
    this.text = text;
  }
  eq(other) {
    return other.text === this.text;
  }
  toDOM() {
    const e = document.createElement('div');
    e.className = 'cm-errtext';
    e.textContent = this.text;
    return e;
  }
}

// offsets: span s in the editor's text, or null when the text no longer has it.
function offsets(state, s) {
  const doc = state.doc;
  return spanoffsets(s, doc.lines, (n) => doc.line(n).from, (n) => doc.line(n).text);
}

function decorations(state, m) {
  const doc = state.doc;
  const out = [];
  if (m.colours) for (const [n, k] of m.colours) if (n <= doc.lines) out.push(line(`lc lc${k}`).range(doc.line(n).from));
  if (m.hl) {
    const r = m.hl.span && offsets(state, m.hl.span);
    if (r && r.to > r.from) {
      out.push(hlspan.range(r.from, r.to));
      for (let n = m.hl.span.line; n <= m.hl.span.endline; n++) out.push(line('cm-hlline').range(doc.line(n).from));
    } else if (m.hl.line && m.hl.line <= doc.lines) out.push(line('cm-hlline').range(doc.line(m.hl.line).from));
  }
  const pc = m.pc && offsets(state, m.pc);
  if (pc && pc.to > pc.from) {
    out.push(pcspan.range(pc.from, pc.to));
    out.push(line('cm-pcline').range(doc.line(m.pc.line).from));
  }
  const err = m.error && offsets(state, m.error.span);
  if (err && err.to > err.from) {
    out.push(Decoration.mark({ class: 'cm-errspan', attributes: { title: m.error.text } }).range(err.from, err.to));
    out.push(line('cm-runerrline').range(doc.line(m.error.span.line).from));
    const end = doc.line(m.error.span.endline).to;
    out.push(Decoration.widget({ widget: new ErrorText(m.error.text), side: 1, block: true }).range(end));
  }
  return Decoration.set(out, true);
}

// The breakpoint gutter: a dot on each line with a breakpoint, an arrow on the line of the
// word that runs next.
class Mark extends GutterMarker {
  constructor(cls, text) {
    super();
    this.cls = cls;
    this.text = text;
  }
  eq(other) {
    return other.cls === this.cls;
  }
  toDOM() {
    const e = document.createElement('span');
    e.className = this.cls;
    e.textContent = this.text;
    return e;
  }
}
const dot = new Mark('cm-bp', '\u25cf');
const ring = new Mark('cm-bp cm-bpword', '\u25cb');
const spacer = new Mark('cm-bpspacer', '\u25cf');
const arrow = new Mark('cm-pcmark', '\u25b6');
const both = new Mark('cm-bp cm-pcmark', '\u25b6');

function gutterset(state) {
  const m = state.field(marksfield);
  const doc = state.doc;
  const at = new Map();
  for (const n of m.wordbreaks) if (n <= doc.lines) at.set(n, ring);
  for (const n of m.breaks) if (n <= doc.lines) at.set(n, dot);
  if (m.pc && m.pc.line <= doc.lines) at.set(m.pc.line, at.has(m.pc.line) ? both : arrow);
  return RangeSet.of([...at].sort((a, b) => a[0] - b[0]).map(([n, mk]) => mk.range(doc.line(n).from)));
}

// breakpoints: the gutter and its key; toggle(line) is asked to set or clear the breakpoint
// of a source line.
export function breakpoints(toggle) {
  return [
    gutter({
      class: 'cm-bpgutter',
      markers: (view) => gutterset(view.state),
      initialSpacer: () => spacer,
      renderEmptyElements: true,
      domEventHandlers: {
        mousedown(view, block) {
          toggle(view.state.doc.lineAt(block.from).number);
          return true;
        },
      },
    }),
    keymap.of([{ key: 'F9', run: (view) => (toggle(view.state.doc.lineAt(view.state.selection.main.head).number), true) }]),
  ];
}

// linetop: where line n's block lies in the editor's scroll area, to bring it into sight
// without moving the page.
export function reveal(view, target) {
  const doc = view.state.doc;
  const n = Math.min(target.line, doc.lines);
  if (!n) return;
  const block = view.lineBlockAt(doc.line(n).from);
  const last = view.lineBlockAt(doc.line(Math.min(target.endline ?? n, doc.lines)).from);
  const s = view.scrollDOM;
  const top = block.top;
  const bottom = last.bottom;
  if (top < s.scrollTop) s.scrollTop = top - 8;
  else if (bottom > s.scrollTop + s.clientHeight) s.scrollTop = Math.min(top - 8, bottom - s.clientHeight + 8);
}

// tabs: a tab drawn one column wide, as the layout rule counts it, and marked, so that what
// the learner sees lines up as the compiler reads it.
const tabmark = new MatchDecorator({
  regexp: /\t/g,
  decoration: Decoration.mark({ class: 'cm-tab', attributes: { title: 'a tab: one column to the layout rule' } }),
});
export const tabs = [
  EditorState.tabSize.of(1),
  ViewPlugin.define((view) => ({
    marks: tabmark.createDeco(view),
    update(u) {
      this.marks = tabmark.updateDeco(u, this.marks);
    },
  }), { decorations: (p) => p.marks }),
];
