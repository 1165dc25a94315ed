// The compiler's diagnostics in the editor, as a linter shows them: a wavy line under each
// span with its message on hover, a marker in the gutter, and the list under the source,
// where a click goes to the place.
import { setDiagnostics, lintGutter } from '@codemirror/lint';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { parsediagnostics, counts } from './diagnostics.js';
import { $, html, sethtml } from './html.js';

export const lintextensions = [lintGutter()];

const severity = { error: 'error', warning: 'warning', note: 'info' };

// range: a diagnostic's place in the editor's text, from and to; the whole first line for one
// about the whole file.
function range(doc, d) {
  if (!d.span) return { from: 0, to: doc.lines ? doc.line(1).to : 0 };
  const n = Math.min(Math.max(d.span.line, 1), doc.lines);
  const line = doc.line(n);
  return { from: line.from + Math.min(d.span.from, line.length), to: line.from + Math.min(d.span.to, line.length) };
}

const label = (d) => (d.line ? `${d.line}:${d.col}` : 'file');

// showdiagnostics: the diagnostics of STDERR in the editor and in the list; when the compile
// failed (status) and nothing on standard error places the error, the error line's own line
// (line) stands for it. Returns the counts of errors and warnings.
export function showdiagnostics(view, stderr, status, errortext, line) {
  const doc = view.state.doc;
  const lines = [];
  for (let n = 1; n <= doc.lines; n++) lines.push(doc.line(n).text);
  const list = parsediagnostics(stderr, lines);
  if (status !== 0 && !list.some((d) => d.kind === 'error')) {
    const n = Math.min(Math.max(line, 1), doc.lines);
    list.push({ kind: 'error', line: n, col: 1, message: errortext, span: { line: n, from: 0, to: doc.line(n).length }, notes: [] });
  }
  const all = list.flatMap((d) => [d, ...d.notes]);
  view.dispatch(setDiagnostics(view.state, all.map((d) => ({
    ...range(doc, d), severity: severity[d.kind], message: `${d.kind}: ${d.message}`,
  }))));

  const box = $('diagnostics');
  const item = (d, i) => html`<li class="diag ${d.kind}" data-index="${i}"><button type="button" title="go to ${label(d)}">${label(d)}</button> <span class="kind">${d.kind}:</span> ${d.message}</li>`;
  let index = 0;
  const rows = list.map((d) => {
    const head = item(d, index++);
    const notes = d.notes.map((n) => item(n, index++));
    return d.notes.length ? html`${head}<ol class="notes">${notes}</ol>` : head;
  });
  sethtml(box, html`${rows}`);
  box.hidden = list.length === 0;
  box.onclick = (ev) => {
    const li = ev.target.closest('li.diag');
    if (!li) return;
    const { from, to } = range(view.state.doc, all[Number(li.dataset.index)]);
    view.dispatch({ selection: EditorSelection.single(from, to), effects: EditorView.scrollIntoView(from, { y: 'center' }) });
    view.focus();
  };
  if (status !== 0) {
    const e = list.find((d) => d.kind === 'error');
    view.dispatch({ effects: EditorView.scrollIntoView(range(view.state.doc, e).from, { y: 'center' }) });
  }
  return counts(list);
}
