// Control flow, functions, frame fix-up, linking and the startup words.
#include <cstdio>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/tokens.h"
#include "store/store.h"

static int curfun; // the function whose code is being generated

// gencond: cond, a jf to be patched, then-part; returns the jf's address.
static int32_t gencond(int32_t args) {
    genex(head(args));
    int32_t j = cc;
    emit(opjf, 0);
    genex(second(args));
    return j;
}

// The loop test stands after the body; the loop is entered by a jump to the test.
static void genwhile(int32_t args) {
    int32_t w = cc;
    emit(opjmp, 0);
    genex(second(args));
    int32_t q = cc;
    genex(head(args));
    emit(opjt, (w + 1) - cc);
    patcharg(w, q - w);
}

static void genprint(int32_t items) {
    for (int32_t n = items; n != 0; n = tail(n)) {
        int32_t item = head(n);
        genex(item);
        emit(opsys, isatom(item) && head(item) == tagSTR ? svcPRINTSTR : svcPRINTNUM);
    }
}

// fixlocals: local number k becomes the frame offset L - k + 1 in the function's words.
static void fixlocals(int f) {
    int32_t l = symnlocals(f);
    for (int32_t a = symref(f) + 1; a < cc; a++) {
        int op;
        int32_t k;
        decode(a, &op, &k);
        if (op == opget || op == opput || op == opinc || op == opdec || op == opref)
            patcharg(a, l - k + 1);
    }
}

static void endfun(int f) {
    int32_t l = symnlocals(f);
    emit(opret, l + 1);
    setword(symref(f), opfun, l - symsize(f) + 1);
    fixlocals(f);
}

// A function without a body gets no code and ref 0, so that no call can be linked to the
// cell index of its tree.
static void genfun(int32_t args) {
    int f = tail(head(args));
    curfun = f;
    int32_t body = second(args);
    if (body == 0) {
        setref(f, 0);
        return;
    }
    setref(f, cc);
    emit(opfun, 0);
    genex(body);
    endfun(f);
}

void genstmt(int op, int32_t args) {
    switch (op) {
    case tkIF: {
        int32_t j = gencond(args);
        patcharg(j, cc - j);
        break;
    }
    case tkELSE: {
        int32_t j = gencond(args);
        int32_t k = cc;
        emit(opjmp, 0);
        patcharg(j, cc - j);
        genex(third(args));
        patcharg(k, cc - k);
        break;
    }
    case tkWHILE: genwhile(args); break;
    case tkRETURN:
        genex(head(args));
        emit(opret, symnlocals(curfun) + 1);
        break;
    case tkPRINT: genprint(args); break;
    case tkDO: genlist(args); break;
    case tkFUN: genfun(args); break;
    }
}

// Calls are linked after the last function, when every callee's ref is its code address,
// or 0 for a function that never got a body.
static void linkcalls(int32_t first, int32_t last) {
    for (int32_t a = first; a <= last; a++) {
        int op;
        int32_t s;
        decode(a, &op, &s);
        if (op != opcallsym) continue;
        if (symref(s) == 0) {
            char msg[64];
            snprintf(msg, sizeof msg, "undefined function %s", symname(s));
            fatal(msg);
        }
        setword(a, opcall, symref(s));
    }
}

void genprogram() {
    for (int i = 1; i <= globalcount; i++)
        if (symtype(i) == symFUN) genex(symref(i));
    linkcalls(1, cc - 1);
}

void writestartup() {
    int32_t saved = cc;
    cc = 1;
    emit(opcall, mainaddr());
    emit(opsys, svcEND);
    cc = saved;
}
