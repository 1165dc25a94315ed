// Reading what the compiler prints (the console output in its parts, the error's line) and
// the layout entry point's token records, on texts as the two print them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitconsole, errorline, parsetokens } from '../../../web/src/output.js';

const listing = '3 :main\n    fun.1\n4     lit.2000\n5     sys.6\n6     lit.3\n7     call.f\n8     sys.1\n9     ret.1\n' +
  '10 :f\n    fun.1\n11     get.1\n12     lit.2\n13     mul\n14     ret.2\n15     ret.2\n';

test('a clean compile splits into names, trees and listing, with no error', () => {
  // A string atom holds parentheses and blanks; an atom may follow a ")" with no blank.
  const trees = ['(fun main (do (print "a) (b" (call f 3 ))(= (vec #1 2 )1 )))', '(fun f (return (* #1 2 )))'];
  const text = 'f\nmain\n' + trees.map((t) => t + '\n').join('') + listing;
  assert.deepEqual(splitconsole(text), { names: ['f', 'main'], trees, listing, error: '' });
});

test('a file without main has an empty tree in main\'s place', () => {
  const rest = '(fun f (return 1 ))\n3 :f\n    fun.1\n4     lit.1\n5     ret.1\n6     ret.1\n';
  const parts = splitconsole('f\n\n' + rest);
  assert.deepEqual(parts.names, ['f']);
  assert.deepEqual(parts.trees, ['', '(fun f (return 1 ))']);
  assert.equal(parts.error, '');
});

test('what follows the parts is the error, also when a string breaks it over lines', () => {
  const cases = [
    // [console text, names, error]
    ["main\nline 3 near '1' : unknown function\n", ['main'], "line 3 near '1' : unknown function\n"],
    ["f\nmain\nline 6 near 'a)\nb(' : syntax\n", ['f', 'main'], "line 6 near 'a)\nb(' : syntax\n"],
    // A line of the error text that looks like a name, a tree or a listing line is still
    // the error's.
    ["main\nline 3 near 'a\nmain\n' : syntax\n", ['main'], "line 3 near 'a\nmain\n' : syntax\n"],
    ["main\nline 3 near '(x )\n' : syntax\n", ['main'], "line 3 near '(x )\n' : syntax\n"],
    ["line 1 near 'main' : syntax\n", [], "line 1 near 'main' : syntax\n"],
    ['', [], ''],
  ];
  for (const [text, names, error] of cases) {
    const parts = splitconsole(text);
    assert.deepEqual(parts, { names, trees: [], listing: '', error }, JSON.stringify(text));
  }
});

test('a tree or listing cut short is left to the error text', () => {
  // An unclosed tree, a tree with text after it on its line, a listing line without its end.
  for (const tail of ['(fun main (return 1 )', '(fun main (return 1 )) x\n', '3 :main\n    fun.1']) {
    const parts = splitconsole('main\n' + tail);
    assert.deepEqual([parts.names, parts.trees, parts.listing, parts.error], [['main'], [], '', tail], tail);
  }
  const parts = splitconsole('main\n(fun main (return 1 ))\n3 :main\n    fun.1\n4     li');
  assert.deepEqual([parts.trees, parts.listing, parts.error], [['(fun main (return 1 ))'], '3 :main\n    fun.1\n', '4     li']);
});

test('errorline reads the line an error names', () => {
  const cases = [
    ["line 4 near 'z' : syntax\n", 4],
    ["line 12 near 'a\nb(' : syntax\n", 12],
    ['', 0],
    ['line x near', 0],
    ["  line 4 near 'z'", 0],
  ];
  for (const [error, line] of cases) assert.equal(errorline(error), line, JSON.stringify(error));
});

test('token records are read with their line, whether inserted, class and text', () => {
  const text = '1 0 i main\n1 0 p (\n1 0 p )\n2 1 p {\n2 0 n 1\n3 0 k print\n3 1 p ;\n5 1 p }\n5 0 e \n';
  assert.deepEqual(parsetokens(text), {
    tokens: [
      { line: 1, inserted: false, cls: 'i', text: 'main' },
      { line: 1, inserted: false, cls: 'p', text: '(' },
      { line: 1, inserted: false, cls: 'p', text: ')' },
      { line: 2, inserted: true, cls: 'p', text: '{' },
      { line: 2, inserted: false, cls: 'n', text: '1' },
      { line: 3, inserted: false, cls: 'k', text: 'print' },
      { line: 3, inserted: true, cls: 'p', text: ';' },
      { line: 5, inserted: true, cls: 'p', text: '}' },
      { line: 5, inserted: false, cls: 'e', text: '' },
    ],
    rest: '',
  });
});

test('a string token runs to its closing quote, over line breaks that look like records', () => {
  const { tokens, rest } = parsetokens('4 1 p {\n4 0 s "a\n4 0 p ;\nb"\n4 0 p ,\n5 0 x \n');
  assert.deepEqual(tokens.map((t) => [t.line, t.cls, t.text]), [[4, 'p', '{'], [4, 's', '"a\n4 0 p ;\nb"'], [4, 'p', ','], [5, 'x', '']]);
  assert.equal(rest, '');
});

test('a record cut short is left over as the rest', () => {
  for (const [text, n, rest] of [
    ['1 0 i main\n1 0 p (', 1, '1 0 p ('],
    ['1 0 i main\n2 0 s "ab\n', 1, '2 0 s "ab\n'],
    ['1 0 i main\nnot a record\n', 1, 'not a record\n'],
  ]) {
    const r = parsetokens(text);
    assert.deepEqual([r.tokens.length, r.rest], [n, rest], JSON.stringify(text));
  }
});
