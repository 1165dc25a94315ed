// The object file pane: the file's text, each code word a span of its own with its address,
// its line and its line's colour, and a link that downloads the file.
import { $, html, sethtml } from './html.js';
import { wordat } from './sourcemap.js';
import { item, addpane } from './highlight.js';

let objecturl = null; // the download link's address of the latest file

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
  const out = [];
  let pos = 0;
  for (let a = 1; a <= code.n; a++) {
    const at = code.at[a];
    const end = text.indexOf(' ', at);
    const w = wordat(map, a);
    const it = item(colours, w?.line, w);
    out.push(text.slice(pos, at), html`<span class="w ${it.cls}" data-addr="${a}"${it.attrs}>${text.slice(at, end)}</span>`);
    pos = end;
  }
  out.push(text.slice(pos));
  sethtml($('object'), html`${out}`);
  objecturl = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.href = objecturl;
}

export function setupobject() {
  addpane('object', $('object'), $('object').parentElement);
}
