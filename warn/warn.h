// Inside -W: the table of analyses that the warning pass and the error path walk, and the
// diagnostics they print on standard error. The compiler's passes include warn/hooks.h.
#pragma once

#include "lexer/lexer.h"
#include "warn/hooks.h"

// What an analysis needs before it can run: the source and the layout rule's records (there
// after a syntax error too), the finished definitions, which functions return a value, and
// whether the program starts processes and which functions may end the process.
enum : int { nSOURCE = 1, nDEFS = 2, nVALUES = 4, nPROCS = 8 };
// Whether an analysis runs after a syntax error: not at all, with warnings of its own
// before the error, or with notes on the error.
enum : int { aeNONE, aeWARN, aeNOTE };

struct analysis {
    const char *name; // a short name, the folder of its tests in tests/warn/
    const char *doc;  // one line: what it finds
    int needs;        // n... bits
    int aftererror;   // ae...
    // run: find and report; after is 1 on the error path (nothing but the source is sound).
    void (*run)(int after);
};
extern const analysis analyses[]; // 1..nanalyses, in the order they run
extern const int nanalyses;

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
// Diagnostics kept for printing, in source order; past the table they are only counted.
constexpr int DIAG_SIZE = 1000;
constexpr int DIAGTEXT_SIZE = 160000; // the texts of the kept diagnostics

// Closest names: nearstart(name), then nearto(candidate) for each candidate; nearbest() is the
// closest candidate a letter or two away (one for short names), or nullptr.
void nearstart(const char *name);
void nearto(const char *candidate);
const char *nearbest();

extern int parsedone; // 1 once the parse is over: an error is then the code's
// firstdeclared: where global g is first declared (its name), or no span.
span firstdeclared(int g);
// aftererror: on the error path, the analyses of that ae... kind (nothing once the parse is
// over, when the error is the code's and the warning pass has run).
void aftererror(int when);
