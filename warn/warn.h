// -W: the warnings about mistakes the language lets through, found by a pass of their own over
// the finished trees and the symbol table, and every diagnostic printed on standard error.
// Nothing here changes a tree, a symbol, the code or standard output, and nothing is
// recorded without -W.
#pragma once

#include <cstdint>

#include "lexer/lexer.h"
#include "store/store.h"

// What the parser forgets and the warnings need, one record per function definition (a head
// alone included): a definition is at least "f()" and a line break, four bytes.
constexpr int DEF_SIZE = MAX_SOURCE / 4 + 2;
// Lines that the layout rule found between two levels: at most one per line.
constexpr int ODD_SIZE = MAX_SOURCE / 2 + 2;
// Diagnostics kept for printing, in source order; past the table they are only counted.
constexpr int DIAG_SIZE = 1000;
constexpr int DIAGTEXT_SIZE = 160000; // the texts of the kept diagnostics

struct defrec {
    int32_t fn;       // the function's symbol index
    int32_t tree;     // (fun f body); body nil for a head alone
    int32_t nparams;  // parameters of this head
    int32_t local1;   // its first local's entry in localrecs (store.h), 0 for none
    int32_t nlocals;  // parameters included
    int32_t nglobals; // globals declared when the definition ended
    span name;        // the name in its head
};
extern defrec defs[DEF_SIZE]; // 1..ndefs in source order
extern int ndefs;

// keepdef: record the definition of fn just parsed, after its locals were saved.
void keepdef(int32_t fn, int32_t tree, int32_t nparams);
// keepglobal: where the name of the global scalar or array sym is declared.
void keepglobal(int32_t sym, span name);
// keepodd: a line whose first token (span first) lies between the levels at columns outer
// and inner; the layout rule closed the inner one.
void keepodd(span first, int outer, int inner);
// keepunclosed: a string literal whose opening quote is at line:col runs to the end of input.
void keepunclosed(int line, int col);

// checkprogram: run every analysis over the parsed program and print the warnings.
void checkprogram();
// checklayout: the warnings about lines between two levels found so far.
void checklayout();
// noteunclosed: a note on a string that runs to the end of input, if there is one.
void noteunclosed();
// firstdeclared: where global g is first declared (its name), or no span.
span firstdeclared(int g);

// Errors under -W. The parser opens a group at each "(" and "[" that a ")" or "]" must close
// (expect closes it), and says, where a construct cannot go on, which one it was.
enum : int { grNONE, grHEAD, grIF, grWHILE, grCALL, grPRINT, grPAREN, grINDEX, grSIZE };
enum : int {
    synNONE,
    synDECL,      // a top-level name and what follows it
    synARRAYEND,  // after an array's "]"
    synFUNBODY,   // a function's body
    synNAMESTMT,  // a statement that begins with a name
    synIFBODY,    // the body of an if
    synELSEBODY,  // the body of an else
    synWHILEBODY, // the body of a while
    synCOND,      // the condition of an if or a while
    synRETURN,    // what follows return
    synPRINT,     // print's first item
    synPRINTITEM, // an item after a comma
    synVALUE,     // the value of an assignment
    synINDEX,     // an index
    synPAREN,     // inside parentheses
    synOPERAND,   // after an operator
    synTOP,       // the top level
};
extern int errwhat;   // the construct that could not go on, for "syntax"
extern int parsedone; // 1 once the parse is over: an error is then the code's
// groupopen: the current token opens a group of that kind; groupclose: it was closed.
void groupopen(int kind);
void groupclose();
// errordiag: the error with message msg, from fatal; errorplain: one of the unframed lines.
void errordiag(const char *msg);
void errorplain(const char *fmt, const char *arg);
// consoleerror: standard output could not take the console output (errno says why).
void consoleerror();

// Diagnostics, each at a span of the source; line 0 is the whole file.
enum : int { dgWARNING, dgERROR, dgNOTE };
// diag: keep one diagnostic for printing; a note belongs to the diagnostic before it.
void diag(int kind, span at, const char *text);
// diagpoint: a diagnostic placed at the start of `at` with the carets under s.
void diagpoint(int kind, span at, span s, const char *text);
// spanoffset: the offset in the source of the first character of s; spantext: the source
// text of a span on one line (cut to the name length), in a buffer of its own.
int spanoffset(span s);
const char *spantext(span s);
// printdiags: print the kept diagnostics in source order on standard error, and forget them.
void printdiags(const char *path);

// Closest names: nearstart(name), then nearto(candidate) for each candidate; nearbest() is the
// closest candidate a letter or two away (one for short names), or nullptr.
void nearstart(const char *name);
void nearto(const char *candidate);
const char *nearbest();
