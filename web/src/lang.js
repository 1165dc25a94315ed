// The source language for the editor: highlighting of keywords, names, numbers, strings and
// comments, and indentation that follows the blocks the layout rule will see.
import { StreamLanguage, HighlightStyle, indentService, indentUnit, syntaxHighlighting } from '@codemirror/language';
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

const style = HighlightStyle.define([
  { tag: tags.keyword, color: '#8b2fa0', fontWeight: 'bold' },
  { tag: tags.function(tags.variableName), color: '#2a56a8' },
  { tag: tags.variableName, color: '#1d232a' },
  { tag: tags.number, color: '#0f7a62' },
  { tag: tags.string, color: '#9a5a12' },
  { tag: tags.comment, color: '#7a848d', fontStyle: 'italic' },
  { tag: tags.operator, color: '#7a3b3b' },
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
  // With a line break about to be made at pos, the text before it is the line above.
  if (context.simulatedBreak === pos) above.push(context.lineAt(pos, -1).text);
  for (let n = doc.lineAt(pos).number - 1; n >= 1; n--) above.push(doc.line(n).text);
  for (const text of above) {
    const trimmed = text.trim();
    if (trimmed === '' || trimmed.startsWith('//')) continue;
    const level = text.length - text.trimStart().length;
    return opensblock(text) ? level + 2 : level;
  }
  return 0;
});

export const sourcelanguage = [language, syntaxHighlighting(style), indentation, indentUnit.of('  ')];
export { opensblock };
