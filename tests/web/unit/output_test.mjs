// Reading what the compiler prints (the console output in its parts, the error's line) and
// the layout entry point's token records, on texts as the two print them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitconsole, errorline, parsetokens, parsetreespans, parseobject } from '../../../web/src/output.js';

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

test('token records are read with their line, whether inserted, class, span and text', () => {
  const text = '1 0 i 1,1,1,4 main\n1 0 p 1,5,1,5 (\n1 0 p 1,6,1,6 )\n2 1 p 0,0,0,0 {\n2 0 n 2,3,2,3 1\n' +
    '3 0 k 3,3,3,7 print\n3 1 p 0,0,0,0 ;\n5 1 p 0,0,0,0 }\n5 0 e 0,0,0,0 \n';
  const at = (line, col, endline, endcol) => ({ line, col, endline, endcol });
  assert.deepEqual(parsetokens(text), {
    tokens: [
      { line: 1, inserted: false, cls: 'i', span: at(1, 1, 1, 4), text: 'main' },
      { line: 1, inserted: false, cls: 'p', span: at(1, 5, 1, 5), text: '(' },
      { line: 1, inserted: false, cls: 'p', span: at(1, 6, 1, 6), text: ')' },
      { line: 2, inserted: true, cls: 'p', span: null, text: '{' },
      { line: 2, inserted: false, cls: 'n', span: at(2, 3, 2, 3), text: '1' },
      { line: 3, inserted: false, cls: 'k', span: at(3, 3, 3, 7), text: 'print' },
      { line: 3, inserted: true, cls: 'p', span: null, text: ';' },
      { line: 5, inserted: true, cls: 'p', span: null, text: '}' },
      { line: 5, inserted: false, cls: 'e', span: null, text: '' },
    ],
    rest: '',
  });
});

test('a string token runs to its closing quote, over line breaks that look like records', () => {
  const { tokens, rest } = parsetokens('4 1 p 0,0,0,0 {\n4 0 s 2,5,4,2 "a\n4 0 p 0,0,0,0 ;\nb"\n4 0 p 4,3,4,3 ,\n5 0 x 5,1,5,1 \n');
  assert.deepEqual(tokens.map((t) => [t.line, t.cls, t.text]), [[4, 'p', '{'], [4, 's', '"a\n4 0 p 0,0,0,0 ;\nb"'], [4, 'p', ','], [5, 'x', '']]);
  assert.deepEqual(tokens[1].span, { line: 2, col: 5, endline: 4, endcol: 2 });
  assert.equal(rest, '');
});

test('a record cut short is left over as the rest', () => {
  for (const [text, n, rest] of [
    ['1 0 i 1,1,1,4 main\n1 0 p 1,5,1,5 (', 1, '1 0 p 1,5,1,5 ('],
    ['1 0 i 1,1,1,4 main\n2 0 s 2,1,2,3 "ab\n', 1, '2 0 s 2,1,2,3 "ab\n'],
    ['1 0 i 1,1,1,4 main\nnot a record\n', 1, 'not a record\n'],
    ['1 0 i 1,1,1,4 main\n1 0 i main\n', 1, '1 0 i main\n'],
  ]) {
    const r = parsetokens(text);
    assert.deepEqual([r.tokens.length, r.rest], [n, rest], JSON.stringify(text));
  }
});

test('the trees\' spans: a line per tree after the names, a span per box, none for a box without', () => {
  const text = 'isodd\nmain\n 1,1,2,9 1,1,1,6 2,3,2,9\n\n 4,1,4,8 0,0,0,0\n';
  assert.deepEqual(parsetreespans(text), [
    [{ line: 1, col: 1, endline: 2, endcol: 9 }, { line: 1, col: 1, endline: 1, endcol: 6 }, { line: 2, col: 3, endline: 2, endcol: 9 }],
    [],
    [{ line: 4, col: 1, endline: 4, endcol: 8 }, null],
  ]);
  // The compile failed: the names and the error line, no trees.
  assert.deepEqual(parsetreespans("main\nline 3 near 'x' : syntax\n"), []);
  assert.deepEqual(parsetreespans('main\n 1,1\n'), []);
});

test('an object file\'s code words with their places in its text', () => {
  const text = '5678920\n1 10\n800 3364 550 31 281 3612 280 9760 \n-228 532 \n2000 1999\n1\nmain 6 3 0 1\n';
  const o = parseobject(text);
  assert.equal(o.n, 10);
  assert.deepEqual(o.code.slice(1), [800, 3364, 550, 31, 281, 3612, 280, 9760, -228, 532]);
  for (let a = 1; a <= 10; a++) assert.equal(text.slice(o.at[a]).split(/\s/)[0], String(o.code[a]));
  assert.equal(parseobject('5678920\n1 3\n800 3364 \n'), null);
  assert.equal(parseobject(''), null);
});
