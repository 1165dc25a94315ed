// What `compile -W` prints on standard error, read back for the editor: each diagnostic is
// "prog.src:LINE:COL: KIND: TEXT" with the source line and the carets under its span after
// it (four blanks before each), or "prog.src: KIND: TEXT" alone, about the whole file; a note
// belongs to the diagnostic before it.

const placed = /^.*?:(\d+):(\d+): (warning|error|note): (.*)$/;
const whole = /^.*?: (warning|error|note): (.*)$/;

// parsediagnostics: the diagnostics of TEXT against the source lines LINES (the editor's, as
// strings), each { kind, line, col, message, span, notes }. line and col are the place the
// compiler names (col counts bytes); span is { line, from, to }, the line the carets stand
// under and their extent in characters of that line (from === to: a place between two
// characters, such as the end of the line), or null for a diagnostic about the whole file.
// Notes are diagnostics of their own in the notes of the one they belong to.
export function parsediagnostics(text, lines) {
  const rows = text.split('\n');
  if (rows[rows.length - 1] === '') rows.pop();
  const list = [];
  for (let i = 0; i < rows.length; i++) {
    let d;
    const m = placed.exec(rows[i]);
    if (m) {
      d = { kind: m[3], line: Number(m[1]), col: Number(m[2]), message: m[4], span: null, notes: [] };
      const shown = rows[i + 1], carets = rows[i + 2];
      if (shown?.startsWith('    ') && carets?.startsWith('    ')) {
        d.span = caretspan(d.line, shown.slice(4), carets.slice(4), lines);
        i += 2;
      }
    } else {
      const w = whole.exec(rows[i]);
      if (!w) continue; // "... more diagnostics not shown"
      d = { kind: w[1], line: 0, col: 0, message: w[2], span: null, notes: [] };
    }
    if (d.kind === 'note' && list.length) list[list.length - 1].notes.push(d);
    else list.push(d);
  }
  return list;
}

// The carets stand under one character each (the blanks before them copy the line's tabs),
// so their places are characters of the line. The line is the one named, or for a span that
// begins above its place (an unclosed group) the nearest line above with the text shown.
function caretspan(line, shown, carets, lines) {
  let n = line;
  while (n > 1 && lines[n - 1] !== shown) n--;
  if (lines[n - 1] !== shown) n = line;
  const from = carets.indexOf('^');
  const to = carets.lastIndexOf('^') + 1;
  const length = lines[n - 1]?.length ?? 0;
  if (from < 0) return { line: n, from: 0, to: 0 };
  // Past the end of the line: the place where something is missing, its end.
  if (from >= length) return { line: n, from: length, to: length };
  return { line: n, from, to: Math.min(to, length) };
}

// counts: how many errors and warnings a list holds, notes aside.
export function counts(list) {
  return {
    errors: list.filter((d) => d.kind === 'error').length,
    warnings: list.filter((d) => d.kind === 'warning').length,
  };
}
