// The warnings about the layout of lines and strings, found as the source is read, so that
// they are told after a syntax error too: a line between two levels, an unclosed string.
#include <cstdio>

#include "lexer/lexer.h"
#include "warn/errtext.h"
#include "warn/facts.h"

// Lines that the layout rule found between two levels: at most one per line.
constexpr int ODD_SIZE = MAX_SOURCE / 2 + 2;
struct oddrec {
    span first;
    int outer, inner;
};
static oddrec odds[ODD_SIZE]; // 1..nodds
static int nodds;
static span unclosed; // the opening quote of a string that runs to the end of input
int unclosedsaid;     // the error said so itself

void keepodd(span first, int outer, int inner) {
    if (nodds + 1 < ODD_SIZE) odds[++nodds] = {first, outer, inner};
}

void keepunclosed(int line, int col) { unclosed = {line, col, line, col}; }

span unclosedstring() { return unclosed; }

// Each line is told once, by the warning pass or by the error path.
void warnbetween(int) {
    for (int i = 1; i <= nodds; i++) {
        const oddrec &o = odds[i];
        snprintf(msg, sizeof msg,
                 "this line is indented to column %d, between the levels at columns %d and %d: "
                 "it ends the block at column %d and belongs to the one at column %d",
                 o.first.col, o.outer, o.inner, o.inner, o.outer);
        diag(dgWARNING, o.first, msg);
    }
    nodds = 0;
}

// After an error the string is a note on it: the error is most often what the string ate.
void warnunclosed(int after) {
    if (unclosed.line == 0 || (after && unclosedsaid)) return;
    diag(after ? dgNOTE : dgWARNING, unclosed,
         "this string is not closed: it runs to the end of the file");
}
