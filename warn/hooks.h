// What the compiler's passes call of -W: the records the scanner, the layout rule and the
// parser keep for the warnings, the parser's groups for its errors, and the driver's entry
// points. Each is called only under -W (warnflag).
#pragma once

#include <cstdint>

#include "store/store.h"

// keepdef: record the definition of fn just parsed, after its locals were saved.
void keepdef(int32_t fn, int32_t tree, int32_t nparams);
// keepglobal: where the name of the global scalar or array sym is declared.
void keepglobal(int32_t sym, span name);
// keepodd: a line whose first token (span first) lies between the levels at columns outer
// and inner; the layout rule closed the inner one.
void keepodd(span first, int outer, int inner);
// keepunclosed: a string literal whose opening quote is at line:col runs to the end of input.
void keepunclosed(int line, int col);

// The parser opens a group at each "(" and "[" that a ")" or "]" must close (expect closes
// it), and says, where a construct cannot go on, which one it was.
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
extern int errwhat; // the construct that could not go on, for "syntax"
// groupopen: the current token opens a group of that kind; groupclose: it was closed.
void groupopen(int kind);
void groupclose();

// checkprogram: run every analysis over the parsed program; printdiags prints what they
// found, in source order, on standard error.
void checkprogram();
void printdiags(const char *path);
// errordiag: the error with message msg, from fatal; errorplain: one of the unframed lines.
void errordiag(const char *msg);
void errorplain(const char *fmt, const char *arg);
// consoleerror: standard output could not take the console output (errno says why).
void consoleerror();
