// Reading what the compiler prints: the function names, the tree dump, the listing and the
// error text, and the layout entry point's token records.

// Sticky patterns, matched at lastIndex.
const nameline = /[A-Za-z_][A-Za-z0-9_]*\n/y;
// "3 :main\n    fun.2\n" for a fun word, "4     lit.0\n" for any other.
const listingline = /(\d+ :[A-Za-z_][A-Za-z0-9_]*\n {4}|\d+ {5})\S*\n/y;
const recordhead = /(\d+) ([01]) ([inskpex]) /y;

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

// parsetokens: the token records, "LINE INSERTED CLASS TEXT\n" each (web/tokens.cpp), as
// {line, inserted, cls, text}; a string's text is in quotes and may span lines.
export function parsetokens(text) {
  const tokens = [];
  let pos = 0;
  for (let m; (m = matchat(recordhead, text, pos)); ) {
    const at = pos + m[0].length;
    // A string's record ends at the line break after its closing quote.
    const close = m[3] === 's' ? text.indexOf('"', at + 1) : at;
    const end = close < 0 ? -1 : text.indexOf('\n', close);
    if (end < 0) break; // a record cut short: left over with the rest
    tokens.push({ line: Number(m[1]), inserted: m[2] === '1', cls: m[3], text: text.slice(at, end) });
    pos = end + 1;
  }
  return { tokens, rest: text.slice(pos) };
}
