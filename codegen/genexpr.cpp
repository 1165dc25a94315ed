// Expression code: leaves, operators, short-circuit logic, indexing, pointers, assignment
// and calls. Every expression leaves exactly one value; an assignment leaves none.
#include <cstring>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/tokens.h"
#include "store/store.h"

static void genleaf(int32_t t) {
    int32_t v = tail(t);
    switch (head(t)) {
    case tagNUM: emit(oplit, v); break;
    case tagSTR: emit(oplit, DATA_BASE + v); break;
    case tagGVAR: emit(opld, symref(v)); break;
    case tagLVAR: emit(opget, v); break;
    }
}

void genlist(int32_t list) {
    for (int32_t n = list; n != 0; n = tail(n))
        genex(head(n));
}

// genindex: base then index of name[i]. The base is the named variable's value, for an
// array and a scalar alike: an array's word holds the address of its elements.
static void genindex(int32_t args) {
    int32_t v = head(args);
    span was = spanat(v);
    if (head(v) == tagGVAR)
        emit(opld, symref(tail(v)));
    else
        emit(opget, tail(v));
    curspan = was;
    genex(second(args));
}

static int isop(int32_t t, int op) { return t != 0 && !isatom(t) && tail(head(t)) == op; }

// isincdec: local = local + 1 or local = local - 1, same local, literal 1 on the right.
static int isincdec(int32_t args) {
    int32_t target = head(args), value = second(args);
    if (target == 0 || head(target) != tagLVAR) return 0;
    if (!isop(value, tkPLUS) && !isop(value, tkMINUS)) return 0;
    int32_t a = second(value), b = third(value);
    if (a == 0 || head(a) != tagLVAR || tail(a) != tail(target)) return 0;
    return b != 0 && head(b) == tagNUM && tail(b) == 1;
}

static void genassign(int32_t args) {
    int32_t target = head(args), value = second(args);
    if (isincdec(args)) {
        emit(tail(head(value)) == tkPLUS ? opinc : opdec, tail(target));
    } else if (isatom(target)) {
        genex(value);
        if (head(target) == tagGVAR)
            emit(opst, symref(tail(target)));
        else
            emit(opput, tail(target));
    } else if (isop(target, tkDEREF)) {
        genex(second(target));
        span was = spanat(target);
        emit(oplit, 0);
        curspan = was;
        genex(value);
        emitword(opstx);
    } else {
        genindex(tail(target));
        genex(value);
        emitword(opstx);
    }
}

// a && b: 0 when a is false, else the value of b.
static void genand(int32_t args) {
    genex(head(args));
    int32_t j = cc;
    emit(opjf, 0);
    genex(second(args));
    emit(opjmp, 2);
    patcharg(j, cc - j);
    emit(oplit, 0);
}

// a || b: 1 when a is true, else the value of b.
static void genor(int32_t args) {
    genex(head(args));
    emit(opjf, 3);
    emit(oplit, 1);
    int32_t j = cc;
    emit(opjmp, 0);
    genex(second(args));
    patcharg(j, cc - j);
}

static void genaddr(int32_t v) {
    if (isatom(v)) {
        if (head(v) == tagGVAR)
            emit(oplit, symref(tail(v)));
        else
            emit(opref, tail(v));
    } else {
        genindex(tail(v));
        emitword(opadd);
    }
}

// run(a1, ..., an) calls the function run with the address of a body made of the
// arguments' code, which lies in the caller's code behind a jump and ends with sys 13.
static void genrun(int s, int32_t args) {
    int32_t a = cc;
    emit(oplit, a + 3);
    emit(opcallsym, s);
    int32_t j = cc;
    emit(opjmp, 0);
    genlist(args);
    emit(opsys, svcEND);
    patcharg(j, cc - j);
}

static void gencall(int32_t args) {
    int s = tail(head(args));
    int32_t rest = tail(args);
    const char *name = symname(s);
    if (strcmp(name, "run") == 0) {
        genrun(s, rest);
    } else if (strcmp(name, "syscall") == 0) {
        int32_t k = head(rest);
        if (k == 0 || head(k) != tagNUM) {
            spanat(k); // the error's place: the argument, when there is one
            fatal("genex: expect number");
        }
        genlist(tail(rest));
        emit(opsys, tail(k));
    } else {
        genlist(rest);
        emit(opcallsym, s);
    }
}

static int binopcode(int c) {
    switch (c) {
    case tkSTAR: return opmul;
    case tkSLASH: return opdiv;
    case tkMINUS: return opsub;
    case tkPLUS: return opadd;
    case tkEQEQ: return opeq;
    case tkNE: return opne;
    case tkLT: return oplt;
    case tkLE: return ople;
    case tkGT: return opgt;
    case tkGE: return opge;
    default: return 0;
    }
}

// gennode: the code of one tree, each word with the span current (genex makes the tree's
// own span current around it).
static void gennode(int32_t t) {
    if (t == 0) return;
    if (isatom(t)) {
        genleaf(t);
        return;
    }
    int32_t op = head(t), args = tail(t);
    if (head(op) != tagOP) fatal("genex: expect operator");
    int c = tail(op);
    if (c == tkMINUS && tail(args) == 0) {
        // Prefix minus: the machine has no negation, so -x is 0 - x.
        emit(oplit, 0);
        genex(head(args));
        emitword(opsub);
        return;
    }
    if (int opc = binopcode(c)) {
        genex(head(args));
        genex(second(args));
        emitword(opc);
        return;
    }
    switch (c) {
    case tkEQ: genassign(args); break;
    case tkANDAND: genand(args); break;
    case tkOROR: genor(args); break;
    case tkCALL: gencall(args); break;
    case tkVEC:
        genindex(args);
        emitword(opldx);
        break;
    case tkNOT:
        genex(head(args));
        emitword(opnot);
        break;
    case tkDEREF:
        genex(head(args));
        emit(oplit, 0);
        emitword(opldx);
        break;
    case tkADDR: genaddr(head(args)); break;
    case tkIF:
    case tkELSE:
    case tkWHILE:
    case tkRETURN:
    case tkPRINT:
    case tkFUN:
    case tkDO: genstmt(c, t); break;
    default: fatal("unknown op\n");
    }
}

void genex(int32_t t) {
    if (!positions) {
        gennode(t);
        return;
    }
    span was = spanat(t);
    gennode(t);
    curspan = was;
}
