// The fused forms: the catalogue of runs of words that one handler of the fast path runs,
// what each form assumes of its words, and the numbers of all the machine's handlers.
#pragma once

#include "codegen/opcodes.h"
#include "codegen/target.h"

// The fused forms: runs of words that the compiler emits often (bench/seqs.sh counts them,
// bench/RESULTS.md has the figures), each run by one handler of the fast path: the steps of
// its words one after another (stackvm/steps.h, with the checks PROVEN), behind one guard
// that proves all their stack checks at once. A form names its words by mnemonic, sys1 for
// `sys` 1 and so on; it goes on at the target of a jmp or a call, and a conditional jump, a
// ret or a fun ends it. The load picks the forms that cover straight-line code with the
// fewest handlers (stackvm/fuse.cpp); the words inside a form keep handlers of their own,
// for the jumps that land there.
//
// Families, each putting the words it varies after the words it is given: CMPJ, a
// comparison and a conditional jump on it; CMPT, the same with jt only (the test at the
// bottom of a loop); CMPAND, a comparison and the jmp of a && to the jt after it; ARITH,
// add, sub or mul; ARITHTO, the same followed by the word `to` (put, st, ret).
// clang-format off
#define CMPJ(X, ...)                                                                               \
    X(__VA_ARGS__ __VA_OPT__(, ) eq, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) eq, jf)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) ne, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) ne, jf)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) lt, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) lt, jf)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) le, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) le, jf)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) gt, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) gt, jf)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) ge, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) ge, jf)
#define CMPT(X, ...)                                                                               \
    X(__VA_ARGS__ __VA_OPT__(, ) eq, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) ne, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) lt, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) le, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) gt, jt)                                                           \
    X(__VA_ARGS__ __VA_OPT__(, ) ge, jt)
#define CMPAND(X, ...)                                                                             \
    X(__VA_ARGS__ __VA_OPT__(, ) eq, jmp, jt)                                                      \
    X(__VA_ARGS__ __VA_OPT__(, ) ne, jmp, jt)                                                      \
    X(__VA_ARGS__ __VA_OPT__(, ) lt, jmp, jt)                                                      \
    X(__VA_ARGS__ __VA_OPT__(, ) le, jmp, jt)                                                      \
    X(__VA_ARGS__ __VA_OPT__(, ) gt, jmp, jt)                                                      \
    X(__VA_ARGS__ __VA_OPT__(, ) ge, jmp, jt)
#define ARITH(X, ...)                                                                              \
    X(__VA_ARGS__ __VA_OPT__(, ) add)                                                              \
    X(__VA_ARGS__ __VA_OPT__(, ) sub)                                                              \
    X(__VA_ARGS__ __VA_OPT__(, ) mul)
#define ARITHTO(X, to, ...)                                                                        \
    X(__VA_ARGS__ __VA_OPT__(, ) add, to)                                                          \
    X(__VA_ARGS__ __VA_OPT__(, ) sub, to)                                                          \
    X(__VA_ARGS__ __VA_OPT__(, ) mul, to)
// In the page's build (WebAssembly) every computed goto goes through one switch on the
// handler's number, so fusing saves nothing there, and the many handlers make the machine
// loop too big for the browser's first compiler, which a loop that is called once never
// leaves: that build fuses only the single words.
#ifndef __EMSCRIPTEN__
#define FUSED(X1, X2, X3, X4, X5, X6, X7, X8)                                                      \
    /* single words whose frame offset the load proved */                                       \
    X1(get) X1(put) X1(inc) X1(dec)                                                                \
    /* operands pushed for what follows: a call's arguments, an expression's start */            \
    X2(get, get) X2(get, lit) X2(lit, lit) X2(ld, get) X2(get, ld)                                 \
    X3(get, get, get) X3(get, get, lit) X3(get, lit, lit)                                          \
    /* arithmetic on the operands pushed just before, alone, stored or returned */              \
    ARITH(X2, lit) ARITH(X2, get) ARITH(X2, ld) X2(lit, div)                                       \
    ARITH(X3, get, lit) ARITH(X3, get, get) ARITH(X3, get, ld) ARITH(X3, ld, lit)                  \
    ARITH(X3, ld, get) ARITH(X3, lit, get) ARITH(X3, lit, lit) X3(get, lit, div)                   \
    ARITHTO(X2, put) ARITHTO(X2, st) ARITHTO(X2, ret)                                              \
    ARITHTO(X3, put, lit) ARITHTO(X3, put, get) ARITHTO(X3, put, ld) ARITHTO(X3, ret, get)         \
    ARITHTO(X3, ret, lit)                                                                          \
    ARITHTO(X4, put, get, lit) ARITHTO(X4, put, get, get) ARITHTO(X4, put, get, ld)                \
    ARITHTO(X4, put, ld, get) ARITHTO(X4, st, ld, lit) ARITHTO(X4, st, ld, get)                    \
    ARITHTO(X4, ret, get, get) ARITHTO(X4, ret, get, lit)                                          \
    X2(lit, put) X2(get, put) X2(ld, put) X2(lit, st) X2(get, st) X2(get, ret) X2(lit, ret)        \
    /* a * k + b and the like */                                                                  \
    X3(lit, mul, add) X3(get, mul, add) X4(lit, mul, add, ret) X4(lit, mul, add, put)             \
    X5(get, lit, mul, get, add) X5(get, get, mul, get, add) X5(get, ld, mul, get, add)            \
    X6(get, lit, mul, get, add, put) X6(get, lit, mul, lit, add, put)                              \
    /* the remainder x - x / k * k, the language having no operator for it */                   \
    X7(get, get, lit, div, lit, mul, sub) X8(get, get, lit, div, lit, mul, sub, put)               \
    /* the put of a call's value, and the statement after it */                                  \
    ARITHTO(X5, put, put, get, get) ARITHTO(X5, put, put, get, lit)                                \
    ARITHTO(X5, ret, put, get, get) X6(put, get, get, get, call, fun)                              \
    /* conditions, also after the step of a loop's counter */                                     \
    CMPJ(X2) CMPJ(X3, get) CMPJ(X3, lit) CMPJ(X3, ld)                                              \
    CMPJ(X4, get, get) CMPJ(X4, get, lit) CMPJ(X4, get, ld) CMPJ(X4, ld, lit) CMPJ(X4, ld, get)    \
    CMPT(X5, inc, get, lit) CMPT(X5, inc, get, get) CMPT(X5, inc, get, ld)                         \
    CMPT(X5, dec, get, lit) CMPT(X5, dec, get, get)                                                \
    CMPAND(X3) CMPAND(X4, get) CMPAND(X4, lit) CMPAND(X5, get, get) CMPAND(X5, get, lit)          \
    X2(not, jf) X2(not, jt) X2(lit, jt) X2(lit, jf) X2(get, jt) X2(get, jf) X2(ld, jt)            \
    X2(ld, jf)                                                                                     \
    /* indexing: reads, reads tested or stored, two reads compared, writes, a[i * n + j] */      \
    X3(get, lit, ldx) X3(get, get, ldx) X3(ld, get, ldx) X3(ld, lit, ldx)                          \
    X4(get, lit, ldx, put) X4(get, get, ldx, put) X4(ld, get, ldx, put) X4(ld, lit, ldx, put)     \
    X4(get, lit, ldx, jt) X4(get, lit, ldx, jf) X4(get, get, ldx, jt) X4(get, get, ldx, jf)       \
    X4(ld, get, ldx, jt) X4(ld, get, ldx, jf) X5(ld, get, ldx, not, jf)                            \
    X5(get, get, ldx, not, jf) X5(inc, get, lit, ldx, jt) X5(inc, get, lit, ldx, jf)              \
    X5(inc, get, get, ldx, jt) X5(inc, get, get, ldx, jf)                                          \
    X6(get, lit, ldx, get, lit, ldx) X6(get, get, ldx, get, get, ldx)                              \
    X4(ldx, get, lit, ldx) X4(ldx, get, get, ldx)                                                  \
    X4(ld, get, lit, stx) X4(ld, get, get, stx) X4(get, lit, get, stx) X4(get, get, get, stx)     \
    X4(get, get, lit, stx) X4(get, lit, lit, stx) X6(get, lit, get, lit, ldx, stx)                 \
    X7(ld, get, ld, mul, get, add, ldx) X7(ld, get, get, mul, get, add, ldx) X3(mul, add, put)   \
    /* calls with their arguments and the callee's fun */                                         \
    X2(call, fun) X3(get, call, fun) X3(lit, call, fun) X3(ld, call, fun)                          \
    X4(get, get, call, fun) X4(get, lit, call, fun) X4(lit, lit, call, fun)                        \
    X5(get, get, get, call, fun) X5(get, get, lit, call, fun) X5(get, lit, lit, call, fun)        \
    X5(get, lit, sub, call, fun) X5(get, lit, add, call, fun)                                      \
    /* printing */                                                                                \
    X2(get, sys1) X2(lit, sys6) X2(lit, sys2) X4(get, lit, ldx, sys2) X4(get, get, ldx, sys2)     \
    X4(get, sys1, lit, sys6) X4(lit, sys6, get, sys1)
#else
#define FUSED(X1, X2, X3, X4, X5, X6, X7, X8) X1(get) X1(put) X1(inc) X1(dec)
#endif
// clang-format on

// What a fused form assumes of each word, checked by the load: its opcode, the service for
// sys (-1: any argument) and the stack effect, which gives the form's guard. From the
// instruction table; fun, ret and sys, whose effect varies, check the stack themselves and
// count for nothing in the guard, as do call and jmp, which touch only the control stack
// and the pc.
struct elem {
    int op, svc, pop, push;
};
#define INSTR(name, code, form, pops, pushes, ...)                                                 \
    constexpr elem E_##name{code, -1, pops < 0 ? 0 : pops, pushes < 0 ? 0 : pushes};
#include "codegen/instructions.def"
// `sys` with the service that the form names, and that service's stack effect.
constexpr elem E_sys1{opsys, svcPRINTNUM, svcpops(svcPRINTNUM), svcpushes(svcPRINTNUM)};
constexpr elem E_sys2{opsys, svcPRINTCHAR, svcpops(svcPRINTCHAR), svcpushes(svcPRINTCHAR)};
constexpr elem E_sys6{opsys, svcPRINTSTR, svcpops(svcPRINTSTR), svcpushes(svcPRINTSTR)};

constexpr int FUSE_MAX = 8;
struct form {
    int n;
    elem e[FUSE_MAX];
};

// need: the words the form pops below sp at its deepest; grow: the most it pushes above.
// With sp - need + 1 >= base and sp + grow <= top, none of its NEED or ROOM checks fails.
constexpr int need(const form &f) {
    int d = 0, most = 0;
    for (int i = 0; i < f.n; i++) {
        d -= f.e[i].pop;
        most = -d > most ? -d : most;
        d += f.e[i].push;
    }
    return most;
}
constexpr int grow(const form &f) {
    int d = 0, most = 0;
    for (int i = 0; i < f.n; i++) {
        d += f.e[i].push - f.e[i].pop;
        most = d > most ? d : most;
    }
    return most;
}

// The fused forms, in the order of FUSED; the fast loop has their handlers in that order.
#define T1(a) {1, {E_##a}},
#define T2(a, b) {2, {E_##a, E_##b}},
#define T3(a, b, c) {3, {E_##a, E_##b, E_##c}},
#define T4(a, b, c, d) {4, {E_##a, E_##b, E_##c, E_##d}},
#define T5(a, b, c, d, e) {5, {E_##a, E_##b, E_##c, E_##d, E_##e}},
#define T6(a, b, c, d, e, f) {6, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f}},
#define T7(a, b, c, d, e, f, g) {7, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f, E_##g}},
#define T8(a, b, c, d, e, f, g, h) {8, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f, E_##g, E_##h}},
constexpr form forms[] = {FUSED(T1, T2, T3, T4, T5, T6, T7, T8)};
#undef T1
#undef T2
#undef T3
#undef T4
#undef T5
#undef T6
#undef T7
#undef T8
constexpr int NFORMS = (int)(sizeof forms / sizeof forms[0]);

// A conditional jump, a ret or a fun leaves a form for code that the load cannot know, so
// it can only be a form's last word.
constexpr bool wellformed() {
    for (const form &f : forms)
        for (int i = 0; i + 1 < f.n; i++) {
            int o = f.e[i].op;
            if (o == opjt || o == opjf || o == opret || o == opfun) return false;
        }
    return true;
}
static_assert(wellformed());

// onward: whether control goes from the form's last word to the next one, a + n (no jump,
// call, return or fun in it).
constexpr bool onward(const form &f) {
    for (int i = 0; i < f.n; i++) {
        int o = f.e[i].op;
        if (o == opjmp || o == opjt || o == opjf || o == opcall || o == opret || o == opfun)
            return false;
    }
    return true;
}

// The handlers, by number. A single word's handler has its opcode's number (hILL for an
// opcode that the machine does not run); then come the handlers of the words whose target
// or address the load found outside the code or memory, and the fused forms' in the order
// of forms. The load records each word's handler for the fast path (program::handler).
enum : int {
    hJMPFAR = NOPCODES, // a jmp, jt, jf or call whose target lies outside the code
    hJTFAR,
    hJFFAR,
    hCALLFAR,
    hLDOUT, // a ld or st whose address lies outside memory
    hSTOUT,
    hILL, // an opcode that the machine does not run
    hFUSED,
};
constexpr int NHANDLERS = hFUSED + NFORMS;
static_assert(NHANDLERS <= 65536, "handler numbers are 16 bits");

// singlehandler: the handler of the word at a run alone (the checked path's for every word).
int singlehandler(int a);
// choosehandlers: each word's handler on the fast path, the fused form that covers the
// most from there or the single handler; at the end of a load.
void choosehandlers();
// handlername: "get", "sys", "jmp far", "illegal", "fused get lit lt jt", ...
const char *handlername(int h);
