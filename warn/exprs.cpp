// The warnings about expressions that do not mean what they read as: a chained comparison,
// a comparison with a string literal.
#include <cstdio>
#include <cstring>

#include "warn/facts.h"

static int iscomparison(int op) { return op >= tkLT && op <= tkGE; }
static int isequality(int op) { return op == tkEQEQ || op == tkNE; }

static const char *optext(int op) {
    switch (op) {
    case tkLT: return "<";
    case tkLE: return "<=";
    case tkGT: return ">";
    case tkGE: return ">=";
    case tkEQEQ: return "==";
    case tkNE: return "!=";
    }
    return "";
}

// The source text of a cell on one line, in a buffer of the caller's.
static const char *celltext(int32_t c, char *buf, int n) {
    span s = spanof(c);
    if (s.line == 0 || s.line != s.endline) return nullptr;
    snprintf(buf, n, "%s", spantext(s));
    return buf;
}

// a < b < c is (a < b) < c: the 0 or 1 of the first comparison compared with c. A longer
// chain is told once, at its outermost comparison.
static int32_t told; // the inner comparison of the chain just told

static void chained(int32_t t, int use) {
    if (use != uVALUE || !iscomparison(opof(t)) || !iscomparison(opof(second(t)))) return;
    int32_t inner = second(t);
    int inchain = t == told;
    told = inner;
    if (inchain) return;
    char a[TEXT_SIZE], b[TEXT_SIZE], c[TEXT_SIZE], all[TEXT_SIZE];
    if (iscomparison(opof(second(inner))) || !celltext(second(inner), a, sizeof a) ||
        !celltext(third(inner), b, sizeof b) || !celltext(third(t), c, sizeof c) ||
        !celltext(inner, all, sizeof all)) {
        diagcell(dgWARNING, t,
                 "a comparison of a comparison compares its 0 or 1: join two comparisons with &&");
        return;
    }
    snprintf(msg, sizeof msg,
             "this compares the 0 or 1 of '%.60s' with %.60s; to test both, write %.60s && %.60s "
             "%s %.60s",
             all, c, all, b, optext(opof(t)), c);
    diagcell(dgWARNING, t, msg);
}

void warnchained(int) {
    eachbody([] { walkbody(chained); });
}

// A string literal's value is its address: == "a" compares with where the string lies.
static void strcompare(int32_t t, int use) {
    int op = opof(t);
    if (use == uSTMT || use == uTARGET || (!iscomparison(op) && !isequality(op))) return;
    int32_t s = istag(third(t), tagSTR) ? third(t) : istag(second(t), tagSTR) ? second(t) : 0;
    if (s == 0) return;
    const unsigned char *text = dataarea + tail(s);
    if (text[0] != 0 && text[1] == 0 && text[0] > ' ' && text[0] < 127)
        snprintf(msg, sizeof msg,
                 "this compares with the address of the string \"%c\", not with a character: "
                 "the character '%c' is the number %d, so write %s %d",
                 text[0], text[0], text[0], optext(op), text[0]);
    else if (text[0] != 0 && text[1] == 0)
        snprintf(msg, sizeof msg,
                 "this compares with the address of a string, not with a character: the "
                 "character is the number %d, so write %s %d",
                 text[0], optext(op), text[0]);
    else
        snprintf(msg, sizeof msg,
                 "this compares with the address of a string, not with its characters: compare "
                 "two strings a character at a time, in a loop");
    diagcell(dgWARNING, t, msg);
}

void warnstrcompare(int) {
    eachbody([] { walkbody(strcompare); });
}
