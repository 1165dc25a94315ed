// The warnings about the layout of lines and strings: a line between two levels, a tab in
// the indentation and an unclosed string, found in the source and told after a syntax error
// too; an if or a while left without a body by the line below it.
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

// The layout rule counts a tab as one column, whatever width an editor shows: lines that
// look level are not. Told once, at the first tab, with the count of the other lines.
void warntabs(int) {
    const char *src = sourcetext();
    int len = sourcelen(), line = 1, bol = 1, first = 0, firstcol = 0, more = 0;
    for (int p = 0; p < len; p++) {
        char c = src[p];
        if (c == '\n') {
            line++;
            bol = 1;
            continue;
        }
        if (!bol) continue;
        if (c == '\t') {
            if (first == 0) {
                first = line;
                int q = p;
                while (q > 0 && src[q - 1] != '\n')
                    q--;
                firstcol = p - q + 1;
            } else if (first != line) {
                more++;
            }
            bol = 0;
            // The rest of this line's indentation is not looked at again.
            while (p + 1 < len && src[p + 1] != '\n')
                p++;
        } else if (c != ' ') {
            bol = 0;
        }
    }
    if (first == 0) return;
    if (more)
        snprintf(msg, sizeof msg,
                 "this line is indented with a tab, which the layout rule counts as one column "
                 "whatever width it is shown at (so %s %d more line%s): indent with spaces",
                 more == 1 ? "is" : "are", more, more == 1 ? "" : "s");
    else
        snprintf(msg, sizeof msg,
                 "this line is indented with a tab, which the layout rule counts as one column "
                 "whatever width it is shown at: indent with spaces");
    diag(dgWARNING, {first, firstcol, first, firstcol}, msg);
}

// An if or a while with no body: the line below stands at its own column, so it follows the
// statement instead of being its body.
static void emptybody(int32_t t, int use) {
    if (use != uSTMT || !bodyless(t, nextstmt())) return;
    const char *word = opof(t) == tkIF ? "if" : "while";
    snprintf(msg, sizeof msg,
             "this %s has no body: the line below is at the %s's own column, so it comes after "
             "the %s; indent it to make it the body",
             word, word, word);
    diagcell(dgWARNING, t, msg);
}

void warnemptybody(int) {
    eachbody([] { walkbody(emptybody); });
}
