// The object file pane: the file's text, each code word a span of its own with its address,
// its line and its line's colour, and a link that downloads the file.
import { $, html, sethtml } from './html.js';
import { wordat } from './sourcemap.js';
import { item, addpane } from './highlight.js';

let objecturl = null; // the download link's address of the latest file
const BLOCK_LINES = 100;

// showobject: the object file's bytes (null after a failed compile) and text, read as code
// (output.js, parseobject) and placed with the map; colours: highlight.js, linecolours.
export function showobject(bytes, text, code, map, colours) {
  const link = $('download');
  if (objecturl) URL.revokeObjectURL(objecturl);
  objecturl = null;
  link.hidden = !bytes;
  if (!bytes || !code) {
    $('object').textContent = text;
    return;
  }
  // Line by line, each code word a span, in blocks of lines each laid out only when in sight.
  const lines = [];
  let a = 1;
  let pos = 0;
  while (pos < text.length) {
    const nl = text.indexOf('\n', pos);
    const end = nl < 0 ? text.length : nl + 1;
    const out = [];
    let at = pos;
    for (; a <= code.n && code.at[a] < end; a++) {
      const from = code.at[a];
      const to = text.indexOf(' ', from);
      const w = wordat(map, a);
      const it = item(colours, w?.line, w);
      out.push(text.slice(at, from), html`<span class="w ${it.cls}" data-addr="${a}"${it.attrs}>${text.slice(from, to)}</span>`);
      at = to;
    }
    out.push(text.slice(at, end));
    lines.push(html`${out}`);
    pos = end;
  }
  const blocks = [];
  for (let i = 0; i < lines.length; i += BLOCK_LINES) {
    const part = lines.slice(i, i + BLOCK_LINES);
    blocks.push(html`<div class="block" style="contain-intrinsic-block-size: auto ${part.length}lh">${part}</div>`);
  }
  sethtml($('object'), html`${blocks}`);
  objecturl = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.href = objecturl;
}

export function setupobject() {
  addpane('object', $('object'), $('object').parentElement);
}
