// The code buffer and the code counter.
#include "codegen/codegen.h"
#include "driver/driver.h"

int32_t code[CODE_SIZE];
int32_t cc = CODE_START;
span codespan[CODE_SIZE];
unsigned char codestmt[CODE_SIZE];
span curspan;
static span stmtspan; // the span of the statement whose first word comes next
static int stmtnext;  // 1 while that word is pending

span spanat(int32_t c) {
    span was = curspan;
    if (positions && spanof(c).line) curspan = spanof(c);
    return was;
}

void markstmt(span s) {
    stmtspan = s;
    stmtnext = 1;
}

// The word at cc is being appended: it gets its span.
static void record() {
    if (!positions) return;
    codespan[cc] = stmtnext ? stmtspan : curspan;
    codestmt[cc] = (unsigned char)stmtnext;
    stmtnext = 0;
}

// Arguments that do not fit 24 bits would come back changed, so they are refused.
static void checkarg(int32_t arg) {
    if (arg < WORD_ARG_MIN || arg > WORD_ARG_MAX) fatal("argument out of range");
}

void emit(int op, int32_t arg) {
    if (cc >= CODE_SIZE) fatal("code buffer full");
    checkarg(arg);
    record();
    code[cc++] = encode(op, arg);
}

void emitword(int32_t word) {
    if (cc >= CODE_SIZE) fatal("code buffer full");
    record();
    code[cc++] = word;
}

void patcharg(int32_t addr, int32_t arg) {
    checkarg(arg);
    code[addr] = encode(wordop(code[addr]), arg);
}

void setword(int32_t addr, int op, int32_t arg) {
    checkarg(arg);
    code[addr] = encode(op, arg);
}

void decode(int32_t addr, int *op, int32_t *arg) {
    *op = wordop(code[addr]);
    *arg = wordarg(code[addr]);
}
