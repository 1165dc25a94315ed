// The source language for the editor: highlighting of keywords, names, numbers, strings and
// comments, and indentation that follows the blocks the layout rule will see.
import { StreamLanguage, HighlightStyle, indentService, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { Annotation, StateField } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { insertNewlineAndIndent } from '@codemirror/commands';
import { tags } from '@lezer/highlight';

const keywords = new Set(['if', 'else', 'while', 'return', 'print']);

// A string may run over line breaks, as the scanner takes it up to the next double quote:
// the state carries an open string from one line to the next.
const language = StreamLanguage.define({
  name: 'src',
  startState: () => ({ instring: false }),
  copyState: (s) => ({ instring: s.instring }),
  token(stream, state) {
    if (state.instring || stream.peek() === '"') {
      if (!state.instring) stream.next();
      if (stream.skipTo('"')) {
        stream.next();
        state.instring = false;
      } else {
        stream.skipToEnd();
        state.instring = true;
      }
      return 'string';
    }
    if (stream.eatSpace()) return null;
    if (stream.match('//')) {
      stream.skipToEnd();
      return 'comment';
    }
    if (stream.match(/^[0-9]+/)) return 'number';
    if (stream.match(/^[A-Za-z_][A-Za-z0-9_]*/)) {
      if (keywords.has(stream.current())) return 'keyword';
      // A name before "(" is a function: its head, or a call.
      return stream.match(/^\s*\(/, false) ? 'function' : 'name';
    }
    if (stream.match(/^(==|!=|<=|>=|&&|\|\||[-+*/=<>!&|])/)) return 'operator';
    stream.next();
    return 'punctuation';
  },
  tokenTable: {
    function: tags.function(tags.variableName),
    name: tags.variableName,
  },
  languageData: { commentTokens: { line: '//' } },
});

// The colours are the page's variables (style.css), which follow a light or dark setting.
const style = HighlightStyle.define([
  { tag: tags.keyword, color: 'var(--kw)', fontWeight: 'bold' },
  { tag: tags.function(tags.variableName), color: 'var(--fn)' },
  { tag: tags.variableName, color: 'var(--name)' },
  { tag: tags.number, color: 'var(--num)' },
  { tag: tags.string, color: 'var(--str)' },
  { tag: tags.comment, color: 'var(--comment)', fontStyle: 'italic' },
  { tag: tags.operator, color: 'var(--op)' },
]);

// opensblock: whether a line starts a block on the lines below it: a function head at the
// left edge, an if or while with its condition, or an else.
function opensblock(text) {
  const t = text.replace(/\/\/.*$/, '').trim();
  if (/^(if|while)\s*\(.*\)$/.test(t) || t === 'else') return true;
  return /^[A-Za-z_]/.test(text) && /^[A-Za-z_][A-Za-z0-9_]*\s*\([^()]*\)$/.test(t);
}

// A new line keeps the indentation of the line above, two columns more below a line that
// opens a block. Blank lines and comment lines say nothing about the level.
const indentation = indentService.of((context, pos) => {
  const doc = context.state.doc;
  const above = [];
  // With a line break about to be made at pos, the text before it is the line above; when
  // that is blanks alone, the learner has just put them there, and they are the level.
  if (context.simulatedBreak === pos) {
    const before = context.lineAt(pos, -1).text;
    if (before.length > 0 && before.trim() === '') return before.length;
    above.push(before);
  }
  for (let n = doc.lineAt(pos).number - 1; n >= 1; n--) above.push(doc.line(n).text);
  for (const text of above) {
    const trimmed = text.trim();
    if (trimmed === '' || trimmed.startsWith('//')) continue;
    const level = text.length - text.trimStart().length;
    return opensblock(text) ? level + 2 : level;
  }
  return 0;
});

// levelbelow: the indentation of the nearest line above line n that is indented less than
// col (blank lines and comment lines skipped), 0 when there is none: the block level that
// a line at col goes back to.
export function levelbelow(lines, n, col) {
  for (let k = n - 1; k >= 1; k--) {
    const text = lines(k);
    const trimmed = text.trim();
    if (trimmed === '' || trimmed.startsWith('//')) continue;
    const level = text.length - text.trimStart().length;
    if (level < col) return level;
  }
  return 0;
}

// Typed and automatic indentation agree: Enter starts the new line at the block's column,
// and a learner who types the indentation himself gets what he types: the first space typed
// on a line that holds only the indentation Enter put there replaces it. Any other space
// adds one column. autoindented holds the starts of the lines whose indentation Enter made
// and nothing has changed since.
const byenter = Annotation.define();
const autoindented = StateField.define({
  create: () => [],
  update(starts, tr) {
    if (tr.annotation(byenter)) {
      return tr.state.selection.ranges.map((r) => tr.state.doc.lineAt(r.head))
        .filter((l) => l.length > 0 && l.text.trim() === '').map((l) => l.from);
    }
    return tr.docChanged ? [] : starts;
  },
});

function newline(view) {
  return insertNewlineAndIndent({
    state: view.state,
    dispatch: (tr) => view.dispatch(tr.startState.update({
      changes: tr.changes, selection: tr.selection, scrollIntoView: true, userEvent: 'input', annotations: byenter.of(true),
    })),
  });
}

const typedspace = EditorView.inputHandler.of((view, from, to, text) => {
  const { state } = view;
  if (text !== ' ' || from !== to || state.selection.ranges.length > 1) return false;
  const line = state.doc.lineAt(from);
  if (from !== line.to || !state.field(autoindented).includes(line.from) || line.text.trim() !== '') return false;
  view.dispatch({ changes: { from: line.from, to: line.to, insert: ' ' }, selection: { anchor: line.from + 1 }, userEvent: 'input.type' });
  return true;
});

// Backspace in a line's indentation (only blanks before the cursor) goes back one block
// level: to the column of the nearest line above that is indented less.
function dedent(view) {
  const { state } = view;
  const r = state.selection.main;
  if (!r.empty || state.selection.ranges.length > 1) return false;
  const line = state.doc.lineAt(r.head);
  const before = line.text.slice(0, r.head - line.from);
  if (before === '' || /[^ ]/.test(before)) return false;
  const level = levelbelow((k) => state.doc.line(k).text, line.number, before.length);
  view.dispatch({ changes: { from: line.from + level, to: r.head }, userEvent: 'delete.backward', scrollIntoView: true });
  return true;
}

const indentkeys = keymap.of([
  { key: 'Enter', run: newline },
  { key: 'Backspace', run: dedent },
]);

export const sourcelanguage = [language, syntaxHighlighting(style), indentation, indentUnit.of('  '), autoindented, typedspace, indentkeys];
export { opensblock };
