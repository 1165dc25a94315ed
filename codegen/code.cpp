// The code buffer and the code counter.
#include "codegen/codegen.h"
#include "driver/driver.h"

int32_t code[CODE_SIZE];
int32_t cc = CODE_START;

// Arguments that do not fit 24 bits would come back changed, so they are refused.
static void checkarg(int32_t arg) {
    if (arg < WORD_ARG_MIN || arg > WORD_ARG_MAX) fatal("argument out of range");
}

void emit(int op, int32_t arg) {
    if (cc >= CODE_SIZE) fatal("code buffer full");
    checkarg(arg);
    code[cc++] = encode(op, arg);
}

void emitword(int32_t word) {
    if (cc >= CODE_SIZE) fatal("code buffer full");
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
