// The parser stack (trees and MARKs), the operator stack and the string stack.
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "store/store.h"

static int32_t pstack[PSTACK_SIZE];
static int ptopidx;
static int opstack[OPSTACK_SIZE];
static int optopidx;
static char sstack[SSTACK_SIZE][SSLOT_SIZE];
static int stopidx;
static span opspans[OPSTACK_SIZE];
static span sspans[SSTACK_SIZE];
span namespan;
span opspan;

span tokenspan() { return {tokline, tokcol, tokendline, tokendcol}; }

void ppush(int32_t v) {
    if (++ptopidx >= PSTACK_SIZE) fatal("parser stack overflow");
    pstack[ptopidx] = v;
}

int32_t ppop() {
    if (ptopidx <= 0) fatal("parser stack underflow");
    return pstack[ptopidx--];
}

int32_t ptop() { return pstack[ptopidx]; }

int32_t collect() {
    int32_t list = 0;
    while (ptop() != MARK)
        list = cons(ppop(), list);
    ppop();
    return list;
}

void oppush(int op) {
    if (++optopidx >= OPSTACK_SIZE) fatal("operator stack overflow");
    opstack[optopidx] = op;
    if (positions) opspans[optopidx] = tokenspan();
}

int oppop() {
    if (optopidx <= 0) fatal("operator stack underflow");
    if (positions) opspan = opspans[optopidx];
    return opstack[optopidx--];
}

int optop() { return opstack[optopidx]; }

void spush(const char *text) {
    if (++stopidx >= SSTACK_SIZE) fatal("string stack overflow");
    // Token texts are at most 255 characters; the slot takes 255 and the NUL in any case.
    // Copied byte by byte: the texts are a few characters, shorter than a library call.
    char *slot = sstack[stopidx];
    int n = 0;
    for (; n < SSLOT_SIZE - 1 && text[n]; n++)
        slot[n] = text[n];
    slot[n] = 0;
    if (positions) sspans[stopidx] = tokenspan();
}

const char *spop() {
    if (stopidx <= 0) fatal("string stack underflow");
    if (positions) namespan = sspans[stopidx];
    return sstack[stopidx--];
}
