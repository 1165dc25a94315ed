// The bounded ends of what a run printed and traced, which the worker keeps and the page
// shows: the latest OUTPUT_KEEP bytes of output and TRACE_KEEP trace lines, with how much
// came before them; and the blocks the page lays a long text out in.

export const OUTPUT_KEEP = 65536; // bytes of output shown, the latest
export const TRACE_KEEP = 20000; // trace lines shown, the latest
export const BLOCK = 1024; // characters of a block of shown text, about

// outputtail: the output of a run so far: total bytes, the latest of them in buf[0..len),
// at least keep of them (or all), so that what is shown depends on nothing but the bytes.
export const outputtail = (keep = OUTPUT_KEEP) => ({ keep, buf: new Uint8Array(2 * keep), len: 0, total: 0 });

// putoutput: bytes printed after those already in t.
export function putoutput(t, bytes) {
  const n = bytes.length;
  if (n === 0) return;
  t.total += n;
  if (n >= t.keep) {
    t.buf.set(bytes.subarray(n - t.keep));
    t.len = t.keep;
    return;
  }
  if (t.len + n > t.buf.length) {
    t.buf.copyWithin(0, t.len - t.keep, t.len);
    t.len = t.keep;
  }
  t.buf.set(bytes, t.len);
  t.len += n;
}

// outputview: what the pane shows of t: bytes, the last keep (from the first byte of a
// character when earlier ones are cut), and cut, the number of bytes before them.
export function outputview(t) {
  let from = Math.max(0, t.len - t.keep);
  if (t.total > t.keep) for (let i = 0; i < 3 && (t.buf[from] & 0xc0) === 0x80; i++) from++;
  return { bytes: t.buf.slice(from, t.len), cut: t.total - (t.len - from) };
}

// tracetail: the trace lines of a run so far: total lines, the latest at least keep of them.
export const tracetail = (keep = TRACE_KEEP) => ({ keep, lines: [], total: 0 });

export function puttrace(t, line) {
  t.lines.push(line);
  t.total++;
  if (t.lines.length >= 2 * t.keep) t.lines = t.lines.slice(-t.keep);
}

// traceview: the last keep lines as one text, a line break after each, and cut, the number
// of lines before them.
export function traceview(t) {
  const lines = t.lines.length > t.keep ? t.lines.slice(-t.keep) : t.lines;
  return { text: lines.length ? lines.join('\n') + '\n' : '', cut: t.total - lines.length };
}

// blocks: text cut after line breaks into pieces of about BLOCK characters (a longer line
// stays whole), which the page lays out one by one, only those in sight.
export function blocks(text, size = BLOCK) {
  const out = [];
  for (let i = 0; i < text.length; ) {
    let end = i + size;
    if (end < text.length) {
      const nl = text.lastIndexOf('\n', end - 1);
      end = nl >= i ? nl + 1 : text.indexOf('\n', end) + 1 || text.length;
    }
    out.push(text.slice(i, end));
    i = end;
  }
  return out;
}

// rows: the lines text shows, a last one without a line break included.
export function rows(text) {
  let n = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return text === '' || text.endsWith('\n') ? n : n + 1;
}
