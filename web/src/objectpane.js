// The object file pane: the file's text, each code word a span of its own with its address,
// its line and its line's colour, and a link that downloads the file.
import { $, html, sethtml } from './html.js';
import { wordat } from './sourcemap.js';
import { item, addpane, grown } from './highlight.js';
import { showblocks, inlines } from './textblocks.js';

let objecturl = null; // the download link's address of the latest file
const BLOCK_LINES = 50;
const AT_ONCE = 200; // words made at once from the top (textblocks.js)
let make = null; // the latest file's blocks (textblocks.js, showblocks)

// showobject: the object file's bytes (null after a failed compile) and text, read as code
// (output.js, parseobject) and placed with the map; colours: highlight.js, linecolours.
export function showobject(bytes, text, code, map, colours) {
  const link = $('download');
  if (objecturl) URL.revokeObjectURL(objecturl);
  objecturl = null;
  link.hidden = !bytes;
  if (!bytes || !code) {
    make = null;
    $('object').textContent = text;
    return;
  }
  // Line by line, each code word a span, in blocks of lines each made only near sight, its
  // text alone until then (textblocks.js).
  const blocks = [];
  let a = 1;
  let pos = 0;
  while (pos < text.length) {
    const nl = text.indexOf('\n', pos);
    const end = nl < 0 ? text.length : nl + 1;
    let b = blocks[blocks.length - 1];
    if (!b || b.lines === BLOCK_LINES) {
      b = { text: '', from: pos, to: pos, words: a, lines: 0, count: 0, lo: Infinity, hi: -Infinity };
      b.items = wordsof(b, text, code, map, colours);
      blocks.push(b);
    }
    for (; a <= code.n && code.at[a] < end; a++) {
      const w = wordat(map, a);
      b.count++;
      if (w?.line) {
        b.lo = Math.min(b.lo, w.line);
        b.hi = Math.max(b.hi, w.endline);
      }
    }
    b.to = end;
    b.lines++;
    pos = end;
  }
  for (const b of blocks) b.text = text.slice(b.from, b.to);
  make = showblocks($('object'), $('object').parentElement, blocks, AT_ONCE, () => grown('object'));
  objecturl = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.href = objecturl;
}

// wordsof: the HTML of block b of the file's text, each code word a span, made when asked.
function wordsof(b, text, code, map, colours) {
  return () => {
    const out = [];
    let at = b.from;
    for (let a = b.words; a < b.words + b.count; a++) {
      const from = code.at[a];
      const to = text.indexOf(' ', from);
      const w = wordat(map, a);
      const it = item(colours, w?.line, w);
      out.push(text.slice(at, from), html`<span class="w ${it.cls}" data-addr="${a}"${it.attrs}>${text.slice(from, to)}</span>`);
      at = to;
    }
    out.push(text.slice(at, b.to));
    return html`${out}`;
  };
}

export function setupobject() {
  addpane('object', $('object'), $('object').parentElement, (lo, hi) => make?.(inlines(lo, hi)) ?? false);
}
