// The layout pane: a row per source line with the tokens the parser receives on it, those
// the layout rule inserts told from those written; the tokens inserted at the end of input
// come on a row of their own.
import { $, html, sethtml, appendhtml } from './html.js';
import { item, addpane } from './highlight.js';

const ROWS_AT_ONCE = 400; // rows drawn in one task: a long program's rest in later ones

// showlayout: the rows of source with its tokens (output.js, parsetokens), each token an
// item of the highlight in its line's colour (colours: highlight.js, linecolours). Built as
// texts of ROWS_AT_ONCE rows, which the browser parses faster than it takes thousands of
// elements one by one: the first, which fills the pane, at once; the rest by the function
// returned, each after await still() (a pacer, html.js: false once a newer compile draws its
// own), which resolves to whether the pane was drawn whole.
export function showlayout(source, tokens, colours, still = () => true) {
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
      const it = tk.span ? item(colours, tk.span.line, tk.span) : { cls: '', attrs: !past && html` data-line="${n}"` };
      return html`<span class="tok ${tk.cls}${tk.inserted && ' ins'}${it.cls && ' ' + it.cls}"${title}${it.attrs}>${text}</span>`;
    });
    rows.push(past
      ? html`<div class="row end"><span class="ln"></span><span class="src">end of input</span><span class="toks">${toks}</span></div>`
      : html`<div class="row"><span class="ln">${n}</span><span class="src">${lines[n - 1]}</span><span class="toks">${toks}</span></div>`);
  }
  const box = $('layout');
  sethtml(box, html`${rows.slice(0, ROWS_AT_ONCE)}`);
  return async () => {
    for (let i = ROWS_AT_ONCE; i < rows.length; i += ROWS_AT_ONCE) {
      if (!(await still())) return false;
      appendhtml(box, html`${rows.slice(i, i + ROWS_AT_ONCE)}`);
    }
    return true;
  };
}

export function setuplayout() {
  addpane('layout', $('layout'), $('layout'));
}
