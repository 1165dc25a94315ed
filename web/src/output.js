// Reading what the compiler prints: the function names, the tree dump, the listing and the
// error text, and the layout entry point's token records.

// Sticky patterns, matched at lastIndex.
const nameline = /[A-Za-z_][A-Za-z0-9_]*\n/y;
// "3 :main\n    fun.2\n" for a fun word, "4     lit.0\n" for any other.
const listingline = /(\d+ :[A-Za-z_][A-Za-z0-9_]*\n {4}|\d+ {5})\S*\n/y;
const recordhead = /(\d+) ([01]) ([inskpex]) (\d+),(\d+),(\d+),(\d+) /y;

// matchat: the sticky pattern's match at pos, or null.
function matchat(pattern, text, pos) {
  pattern.lastIndex = pos;
  return pattern.exec(text);
}

// treeend: the end of the tree dump line starting at pos, just past its "\n", or -1 when the
// text there is no complete tree. A string atom may hold any byte but a double quote.
function treeend(text, pos) {
  if (text[pos] === '\n') return pos + 1; // a function without a tree (main not defined)
  let depth = 0;
  for (let i = pos; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      i = text.indexOf('"', i + 1);
      if (i < 0) return -1;
    } else if (c === '(') {
      depth++;
    } else if (c === ')') {
      depth--;
      if (depth === 0) return text[i + 1] === '\n' ? i + 2 : -1;
    } else if (depth === 0) {
      return -1;
    }
  }
  return -1;
}

// splitconsole: the compiler's console output in its parts, in the order it prints them:
// a name per function as it is parsed, a tree per function, the listing. Whatever follows
// them is the error text (one line, which a string in the source can break).
export function splitconsole(text) {
  let pos = 0;
  const names = [];
  for (let m; (m = matchat(nameline, text, pos)); pos += m[0].length) names.push(m[0].slice(0, -1));
  const trees = [];
  for (let end; pos < text.length && (end = treeend(text, pos)) > 0; pos = end) trees.push(text.slice(pos, end - 1));
  const listingstart = pos;
  for (let m; (m = matchat(listingline, text, pos)); pos += m[0].length);
  const listing = text.slice(listingstart, pos);
  return { names, trees, listing, error: text.slice(pos) };
}

// errorline: the source line an error line names, or 0 when it names none.
export function errorline(error) {
  const m = /^line (\d+) near '/.exec(error);
  return m ? Number(m[1]) : 0;
}

// parsetokens: the token records, "LINE INSERTED CLASS L,C,EL,EC TEXT\n" each
// (web/positions.cpp), as {line, inserted, cls, span, text}, span null for a token without
// one (inserted, the end); a string's text is in quotes and may span lines.
export function parsetokens(text) {
  const tokens = [];
  let pos = 0;
  for (let m; (m = matchat(recordhead, text, pos)); ) {
    const at = pos + m[0].length;
    // A string's record ends at the line break after its closing quote.
    const close = m[3] === 's' ? text.indexOf('"', at + 1) : at;
    const end = close < 0 ? -1 : text.indexOf('\n', close);
    if (end < 0) break; // a record cut short: left over with the rest
    const [l, c, el, ec] = m.slice(4, 8).map(Number);
    const span = l ? { line: l, col: c, endline: el, endcol: ec } : null;
    tokens.push({ line: Number(m[1]), inserted: m[2] === '1', cls: m[3], span, text: text.slice(at, end) });
    pos = end + 1;
  }
  return { tokens, rest: text.slice(pos) };
}

// parsetreespans: what `positions SOURCE trees` prints (web/positions.cpp): after the names of the
// functions as the parse meets them, a line per function's tree with the span of each box,
// in the dump's order; as an array per tree of spans ({ line, col, endline, endcol }, null
// for a box without one). [] when the parse failed before the trees.
export function parsetreespans(text) {
  const lines = text.split('\n');
  const trees = [];
  for (const line of lines.slice(0, -1)) {
    if (/^[A-Za-z_]/.test(line)) continue; // a function's name
    if (line !== '' && !/^( \d+,\d+,\d+,\d+)+$/.test(line)) return [];
    trees.push(line === '' ? [] : line.slice(1).split(' ').map((f) => {
      const [l, c, el, ec] = f.split(',').map(Number);
      return l ? { line: l, col: c, endline: el, endcol: ec } : null;
    }));
  }
  return trees;
}

// parseobject: the code words of an object file's text (code[a], a from 1), and where each
// word's text lies in it (at[a]: its first character's offset); null for a text that is no
// object file.
export function parseobject(text) {
  const re = /-?\d+|\S+/g;
  const next = () => re.exec(text);
  const magic = next();
  const first = next();
  const last = next();
  if (!magic || !first || first[0] !== '1' || !last) return null;
  const n = Number(last[0]);
  const code = [0];
  const at = [0];
  for (let a = 1; a <= n; a++) {
    const m = next();
    if (!m) return null;
    code.push(Number(m[0]));
    at.push(m.index);
  }
  return { code, at, n };
}
