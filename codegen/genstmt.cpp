// Control flow, functions, frame fix-up, linking and the startup words.
#include <cstdio>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/tokens.h"
#include "store/store.h"

static int curfun; // the function whose code is being generated

// gencond: cond, a jf to be patched, then-part; returns the jf's address.
// The conditional jump is the condition's word.
static int32_t gencond(int32_t args) {
    genex(head(args));
    int32_t j = cc;
    span was = spanat(head(args));
    emit(opjf, 0);
    curspan = was;
    genbody(second(args));
    return j;
}

// The loop test stands after the body; the loop is entered by a jump to the test. The
// test is where each turn of the loop begins, so its first word is marked as a statement's.
static void genwhile(int32_t args) {
    int32_t w = cc;
    emit(opjmp, 0);
    genbody(second(args));
    int32_t q = cc;
    int32_t test = head(args);
    if (positions) markstmt(spanof(test));
    genex(test);
    span was = spanat(test);
    emit(opjt, (w + 1) - cc);
    curspan = was;
    patcharg(w, q - w);
}

// Each item's sys is the item's word.
static void genprint(int32_t items) {
    for (int32_t n = items; n != 0; n = tail(n)) {
        int32_t item = head(n);
        genex(item);
        span was = spanat(item);
        emit(opsys, isatom(item) && head(item) == tagSTR ? svcPRINTSTR : svcPRINTNUM);
        curspan = was;
    }
}

// fixlocals: local number k becomes the frame offset L - k + 1 in the function's words.
static void fixlocals(int f) {
    int32_t l = symnlocals(f);
    for (int32_t a = symref(f) + 1; a < cc; a++) {
        int op;
        int32_t k;
        decode(a, &op, &k);
        if (op >= 0 && op < NOPCODES && opkind[op] == akLOCAL) patcharg(a, l - k + 1);
    }
}

static void endfun(int f) {
    int32_t l = symnlocals(f);
    emit(opret, l + 1); // at the head, as fun
    setword(symref(f), opfun, l - symsize(f) + 1);
    fixlocals(f);
}

// A function without a body gets no code and ref 0, so that no call can be linked to the
// cell index of its tree.
// The fun word and the final ret are the head's words (the node's operator atom).
static void genfun(int32_t node) {
    int32_t args = tail(node);
    int f = tail(head(args));
    curfun = f;
    int32_t body = second(args);
    if (body == 0) {
        setref(f, 0);
        return;
    }
    setref(f, cc);
    span was = spanat(head(node));
    emit(opfun, 0);
    span headspan = curspan;
    curspan = was;
    genbody(body);
    curspan = headspan;
    endfun(f);
    curspan = was;
}

void genbody(int32_t t) {
    if (t == 0) return;
    if (!isatom(t) && tail(head(t)) == tkDO) {
        for (int32_t n = tail(t); n != 0; n = tail(n))
            genbody(head(n));
        return;
    }
    if (positions) markstmt(spanof(t));
    genex(t);
}

void genstmt(int op, int32_t node) {
    int32_t args = tail(node);
    switch (op) {
    case tkIF: {
        int32_t j = gencond(args);
        patcharg(j, cc - j);
        break;
    }
    case tkELSE: {
        int32_t j = gencond(args);
        int32_t k = cc;
        span was = spanat(head(node)); // the jump over the else part is the "else"
        emit(opjmp, 0);
        curspan = was;
        patcharg(j, cc - j);
        genbody(third(args));
        patcharg(k, cc - k);
        break;
    }
    case tkWHILE: genwhile(args); break;
    case tkRETURN:
        genex(head(args));
        emit(opret, symnlocals(curfun) + 1);
        break;
    case tkPRINT: genprint(args); break;
    case tkDO:
        for (int32_t n = args; n != 0; n = tail(n))
            genbody(head(n));
        break;
    case tkFUN: genfun(node); break;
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
            if (positions) curspan = codespan[a]; // the error's place: the call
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
