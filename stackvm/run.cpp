// The interpreter, the machine services of `sys`, and the processes that `sys` 14 starts.
//
// Each instruction's meaning is written once, as a step over the machine's registers (S_add,
// S_get, ... below). One machine loop, exec, runs the steps in two instances. The checked
// one fetches a word at a time and keeps the turns of the processes, the step limit, the
// trace and a host's pauses. The plain one, for code that cannot start processes, run
// without trace or limit, goes from handler to handler through a table of label addresses
// built at load (direct threading), and the load fuses the runs of words that the compiler
// emits most into single handlers. A fused handler is the same steps one after another, behind
// one guard that proves all their stack checks at once; the load proved their frame offsets,
// addresses and targets. When the guard fails, the first word runs alone and the rest
// follow, so every error comes out with its text and pc as from single words.
#include "stackvm/vm.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/map.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int pstate[PROC_MAX];
int64_t pnum[PROC_MAX];
int ppc[PROC_MAX], psp[PROC_MAX], pfp[PROC_MAX];
int pbase[PROC_MAX], ptop[PROC_MAX];
int pcalls[PROC_MAX];
int pctop[PROC_MAX];
uint64_t pshared[PROC_MAX];
int cur;
int32_t crret[CALL_MAX + 1], crfp[CALL_MAX + 1], crnext[CALL_MAX + 1];
uint64_t crid[CALL_MAX + 1];
char errtext[64];
int errpc;
int64_t errproc;
int64_t maxsteps = -1;
bool tracing;
int slice = SLICE_DEFAULT;
int64_t steps;
bool capture;
std::string captured;

// Program output goes through one buffer, written out when full, before input is read from
// a terminal, and at the end; run-time errors flush it first so earlier output is kept.
static char outbuf[1 << 16];
static int outn;
static bool ttyin;

static void flushout() {
    if (capture)
        captured.append(outbuf, (size_t)outn);
    else {
        if (outn > 0) fwrite(outbuf, 1, (size_t)outn, stdout);
        fflush(stdout);
    }
    outn = 0;
}

// Input comes from standard input, or from the bytes a host gave with setinput.
static const char *inbytes;
static size_t inlen, inpos;
static bool ingiven;

void setinput(const char *bytes, size_t n) {
    inbytes = bytes;
    inlen = n;
    inpos = 0;
    ingiven = true;
}

static int inget() {
    if (!ingiven) return getchar();
    return inpos < inlen ? (unsigned char)inbytes[inpos++] : EOF;
}

static void inunget(int c) {
    if (!ingiven)
        ungetc(c, stdin);
    else
        inpos--;
}

static void putch(int c) {
    if (outn == (int)sizeof outbuf) flushout();
    outbuf[outn++] = (char)c;
}

static void putnum(int32_t v) {
    char buf[12];
    char *end = putdec(buf, v);
    for (char *p = buf; p < end; p++)
        putch(*p);
}

// putstr: the string at address a, one character per word up to a 0 word, with the
// backslash pairs \n \t \\ turned into their characters. False on leaving memory.
static bool putstr(int64_t a) {
    for (;;) {
        if (a < 0 || a >= memsize) return false;
        int32_t w = mem[a++];
        if (w == 0) return true;
        if (w == 92) {
            if (a >= memsize) return false;
            int32_t x = mem[a];
            if (x == 110 || x == 116 || x == 92) {
                putch(x == 110 ? '\n' : x == 116 ? '\t' : '\\');
                a++;
                continue;
            }
        }
        putch(w & 255);
    }
}

// readint: white space, an optional '-', digits; 0 when no digit follows. Wraps to 32 bits.
static int32_t readint() {
    if (ttyin) flushout();
    int c;
    do
        c = inget();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    bool neg = c == '-';
    if (neg) c = inget();
    uint32_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (uint32_t)(c - '0');
        c = inget();
    }
    if (c != EOF) inunget(c);
    return (int32_t)(neg ? 0u - v : v);
}

static int32_t readbyte() {
    if (ttyin) flushout();
    return inget(); // EOF is -1
}

// traceline: address, instruction, stack depth and, once a second process has existed, the
// number of the process that runs it; with a map, the word's source line and column.
static void traceline(int pc, int depth, bool numbered, int64_t num) {
    char text[SYMNAME_LEN + 32];
    const char *name = op[pc] == opcall ? callname(pc) : "";
    instrtext(text, sizeof text, pc, encode(op[pc], arg[pc]), name);
    char place[32] = ""; // with a map, the word's LINE:COL as a last field
    if (srcmap.loaded) snprintf(place, sizeof place, "\t%s", linecol(pc).c_str());
    if (numbered)
        fprintf(stderr, "%d\t%s\t%d\t%lld%s\n", pc, text, depth, (long long)num, place);
    else
        fprintf(stderr, "%d\t%s\t%d%s\n", pc, text, depth, place);
}

static void *disp[CODE_MAX + 2];     // label of each code word's handler
static int dispfor = -1;             // the instance that built disp: 0 plain, 1 checked
static int32_t cret[CALL_MAX];       // the plain instance's control stack: return addresses
static int32_t *cfp[CALL_MAX];       // and the caller's fp
static int32_t negoff[CODE_MAX + 2]; // -o for each word's argument o, ready for the fused forms

// Processes. A frame is told apart by the call record that made it (crid); a process shares
// one frame, pshared, made by a call of process pmaker (-1: the start frame, which no call
// makes). The checked instance keeps every process's control stack as a chain of records in
// the pool; the plain instance runs only programs that cannot start processes and keeps
// process 0's calls in cret and cfp.
static int64_t pmaker[PROC_MAX];
static int nlive;           // ready or waiting processes
static int ncalls;          // active calls of all live processes
static int chigh, cfree;    // pool: highest record ever used, first free one
static uint64_t callserial; // id of the last call made
static int64_t nextnum;     // number of the next process
static bool numbered;       // process 1 was created: trace lines name their process
static int turn;            // instructions of the running turn so far
static bool turnend;        // a yield ends the turn before the next instruction

static bool live(int s) { return pstate[s] == psREADY || pstate[s] == psWAIT; }

// sharedby: whether a live process other than slot s shares the frame of record r.
static bool sharedby(int s, int r) {
    if (r == 0) return false;
    for (int t = 0; t < PROC_MAX; t++)
        if (t != s && live(t) && pshared[t] == crid[r]) return true;
    return false;
}

// slotfree: slot j holds no live process, nor an ended one whose calls made a frame that a
// live process shares (its stack segment holds that frame).
static bool slotfree(int j) {
    if (pstate[j] == psFREE) return true;
    if (pstate[j] != psENDED) return false;
    for (int t = 0; t < PROC_MAX; t++)
        if (live(t) && pmaker[t] == pnum[j]) return false;
    return true;
}

// pickturn: the slot of the ready process with the next number above slot s's, wrapping
// around to the lowest; a waiting process whose frame no other process shares any more is
// ready again. The highest-numbered live process never waits (the processes it could wait
// for have higher numbers), so there is one while any process lives.
static int pickturn(int s) {
    int next = -1, low = -1;
    for (int t = 0; t < PROC_MAX; t++) {
        if (pstate[t] == psWAIT && !sharedby(t, pctop[t])) pstate[t] = psREADY;
        if (pstate[t] != psREADY) continue;
        if (pnum[t] > pnum[s] && (next < 0 || pnum[t] < pnum[next])) next = t;
        if (low < 0 || pnum[t] < pnum[low]) low = t;
    }
    return next >= 0 ? next : low;
}

// startproc: a new process at address a on the lowest free slot, sharing the frame of the
// function that called the running one (the caller of `run`); 0 when no slot is free.
// depth, ctop and fp are the running process's registers.
static int startproc(int32_t a, int depth, int ctop, int fp) {
    int j = 1;
    while (j <= SLOT_MAX && !slotfree(j))
        j++;
    if (j > SLOT_MAX) return 0;
    if (depth >= 2) { // the frame made by the call below the innermost one
        pshared[j] = crid[crnext[ctop]];
        pmaker[j] = pnum[cur];
    } else { // that call is the first, or there is none: the process's own shared frame
        pshared[j] = pshared[cur];
        pmaker[j] = pmaker[cur];
    }
    pfp[j] = depth >= 1 ? crfp[ctop] : fp;
    pstate[j] = psREADY;
    pnum[j] = nextnum++;
    ppc[j] = a;
    pbase[j] = (int)(memsize - (int64_t)j * slotwords);
    ptop[j] = pbase[j] + slotwords - 1;
    psp[j] = pbase[j] - 1;
    pcalls[j] = 0;
    pctop[j] = 0;
    nlive++;
    if (pnum[j] == 1) numbered = true;
    return j;
}

// endproc: slot s's process ends; its call records go back to the pool.
static void endproc(int s) {
    for (int r = pctop[s], next; r != 0; r = next) {
        next = crnext[r];
        crnext[r] = cfree;
        cfree = r;
    }
    ncalls -= pcalls[s];
    pcalls[s] = 0;
    pctop[s] = 0;
    pstate[s] = psENDED;
    nlive--;
}

void start() {
    for (int s = 0; s < PROC_MAX; s++)
        pstate[s] = psFREE;
    pstate[0] = psREADY;
    pnum[0] = 0;
    ppc[0] = 1;
    pbase[0] = stackbase;
    ptop[0] = stacktop;
    psp[0] = stackbase - 1;
    pfp[0] = stackbase;
    pcalls[0] = pctop[0] = 0;
    pshared[0] = 0;
    pmaker[0] = -1;
    cur = 0;
    nlive = 1;
    ncalls = chigh = cfree = 0;
    callserial = 0;
    nextnum = 1;
    numbered = false;
    steps = 0;
    turn = 0;
    turnend = false;
    errtext[0] = 0;
    dispfor = -1;
}

// Each instruction's meaning, written once: a step over the registers and memory m. pc is
// the word's address; sp points at the top word of the stack, fp at the frame's base, base
// and top at the stack's first and last word; csp counts the active calls. A step reads its
// argument from the word at pc and leaves pc at the next word or the jump target; a failing
// check jumps to the error's label with pc still at the failing word. NEED, ROOM and LOCAL
// are the checks that the fused forms prove before their first step (below). Targets
// outside the code and global addresses outside memory are not checked here: the load gives
// those words handlers of their own that report them (l_jmpfar, l_ldout, ...).
#define NEED(k)                                                                                    \
    if (sp - (k) + 1 < base) [[unlikely]]                                                          \
        goto underflow;
#define ROOM                                                                                       \
    if (sp >= top) [[unlikely]]                                                                    \
        goto overflow;
// LOCAL: lp at the local that the word at pc names, fp - o for its offset o, which must lie
// in memory.
#define LOCAL                                                                                      \
    t = (fp - m) - (int64_t)arg[pc];                                                               \
    if ((uint64_t)t >= (uint64_t)memsize) [[unlikely]]                                             \
        goto badmem;                                                                               \
    lp = m + t;
// FUNLOW: a fun's x = o - 1 new words must not take sp below base - 1. RETSP: a ret's new
// sp, fp - o, must lie from base - 1 up to top, and below top if it returns a value.
#define FUNLOW                                                                                     \
    if (x < base - 1 - sp) [[unlikely]]                                                            \
        goto underflow;
#define RETSP                                                                                      \
    t = (fp - base) - (int64_t)arg[pc];                                                            \
    if (t < -1) [[unlikely]]                                                                       \
        goto underflow;                                                                            \
    if (t + value > top - base) [[unlikely]]                                                       \
        goto overflow;                                                                             \
    sp = base + t;
#define MEMCHECK(addr)                                                                             \
    if ((uint64_t)(addr) >= (uint64_t)memsize) [[unlikely]]                                        \
        goto badmem;
// A return address outside 1..n is reported with the address, at the `ret`.
#define CODECHECK(target)                                                                          \
    if ((uint32_t)((target)-1) >= (uint32_t)ncode) [[unlikely]] {                                  \
        t = (target);                                                                              \
        goto badcode;                                                                              \
    }
#define BINARY(expr)                                                                               \
    NEED(2);                                                                                       \
    y = *sp--;                                                                                     \
    x = *sp;                                                                                       \
    *sp = (expr);                                                                                  \
    pc++;

#define S_add BINARY((int32_t)((uint32_t)x + (uint32_t)y))
#define S_sub BINARY((int32_t)((uint32_t)x - (uint32_t)y))
#define S_mul BINARY((int32_t)((uint32_t)x * (uint32_t)y))
#define S_and BINARY(x &y)
#define S_or BINARY(x | y)
#define S_xor BINARY(x ^ y)
#define S_eq BINARY(x == y)
#define S_ne BINARY(x != y)
#define S_lt BINARY(x < y)
#define S_le BINARY(x <= y)
#define S_ge BINARY(x >= y)
#define S_gt BINARY(x > y)
// INT_MIN / -1 overflows in C++; the machine wraps it to INT_MIN, and INT_MIN mod -1 is 0.
#define S_div                                                                                      \
    NEED(2);                                                                                       \
    if (*sp == 0) [[unlikely]]                                                                     \
        goto divzero;                                                                              \
    BINARY(y == -1 ? (int32_t)(0u - (uint32_t)x) : x / y)
#define S_mod                                                                                      \
    NEED(2);                                                                                       \
    if (*sp == 0) [[unlikely]]                                                                     \
        goto divzero;                                                                              \
    BINARY(y == -1 ? 0 : x % y)
#define S_not                                                                                      \
    NEED(1);                                                                                       \
    *sp = *sp == 0;                                                                                \
    pc++;
// Indexing: the base below the index, the address their exact (unwrapped) sum.
#define S_ldx                                                                                      \
    NEED(2);                                                                                       \
    t = (int64_t)sp[-1] + sp[0];                                                                   \
    MEMCHECK(t);                                                                                   \
    *--sp = m[t];                                                                                  \
    pc++;
#define S_stx                                                                                      \
    NEED(3);                                                                                       \
    t = (int64_t)sp[-2] + sp[-1];                                                                  \
    MEMCHECK(t);                                                                                   \
    m[t] = *sp;                                                                                    \
    sp -= 3;                                                                                       \
    pc++;
// Locals: frame offset o names the word fp - o.
#define S_get                                                                                      \
    LOCAL;                                                                                         \
    ROOM;                                                                                          \
    *++sp = *lp;                                                                                   \
    pc++;
#define S_put                                                                                      \
    NEED(1);                                                                                       \
    LOCAL;                                                                                         \
    *lp = *sp--;                                                                                   \
    pc++;
#define S_inc                                                                                      \
    LOCAL;                                                                                         \
    *lp = (int32_t)((uint32_t)*lp + 1);                                                            \
    pc++;
#define S_dec                                                                                      \
    LOCAL;                                                                                         \
    *lp = (int32_t)((uint32_t)*lp - 1);                                                            \
    pc++;
#define S_ref                                                                                      \
    ROOM;                                                                                          \
    *++sp = (int32_t)((fp - m) - arg[pc]);                                                         \
    pc++;
#define S_ld                                                                                       \
    ROOM;                                                                                          \
    *++sp = m[arg[pc]];                                                                            \
    pc++;
#define S_st                                                                                       \
    NEED(1);                                                                                       \
    m[arg[pc]] = *sp--;                                                                            \
    pc++;
#define S_lit                                                                                      \
    ROOM;                                                                                          \
    *++sp = arg[pc];                                                                               \
    pc++;
#define S_jmp pc += arg[pc];
#define S_jt                                                                                       \
    NEED(1);                                                                                       \
    if (*sp-- != 0)                                                                                \
        pc += arg[pc];                                                                             \
    else                                                                                           \
        pc++;
#define S_jf                                                                                       \
    NEED(1);                                                                                       \
    if (*sp-- == 0)                                                                                \
        pc += arg[pc];                                                                             \
    else                                                                                           \
        pc++;
// A call records the return address and the caller's fp: in the pool of records for the
// checked instance, in cret and cfp for the plain one.
#define S_call                                                                                     \
    if constexpr (CHECKED) {                                                                       \
        if (ncalls == CALL_MAX) [[unlikely]] {                                                     \
            msg = "call stack overflow";                                                           \
            goto fail;                                                                             \
        }                                                                                          \
        int r = cfree != 0 ? cfree : ++chigh;                                                      \
        if (cfree != 0) cfree = crnext[cfree];                                                     \
        crret[r] = (int32_t)pc + 1;                                                                \
        crfp[r] = (int32_t)(fp - m);                                                               \
        crid[r] = ++callserial;                                                                    \
        crnext[r] = ctop;                                                                          \
        ctop = r;                                                                                  \
        csp++;                                                                                     \
        ncalls++;                                                                                  \
    } else {                                                                                       \
        if (csp == CALL_MAX) [[unlikely]] {                                                        \
            msg = "call stack overflow";                                                           \
            goto fail;                                                                             \
        }                                                                                          \
        cret[csp] = (int32_t)pc + 1;                                                               \
        cfp[csp++] = fp;                                                                           \
    }                                                                                              \
    pc = arg[pc];
// The words above sp become the callee's locals that are not parameters, all zero.
#define S_fun                                                                                      \
    x = arg[pc] - 1;                                                                               \
    if (x > top - sp) [[unlikely]]                                                                 \
        goto overflow;                                                                             \
    FUNLOW;                                                                                        \
    for (int i = 1; i <= x; i++)                                                                   \
        sp[i] = 0;                                                                                 \
    sp += x;                                                                                       \
    fp = sp + 1;                                                                                   \
    pc++;
// A word above the locals is the function's value; a procedure leaves none.
#define S_ret                                                                                      \
    {                                                                                              \
        bool value = sp >= fp;                                                                     \
        x = value ? *sp : 0;                                                                       \
        RETSP;                                                                                     \
        if (value) *++sp = x;                                                                      \
        if (csp == 0) [[unlikely]] {                                                               \
            msg = "return without a call";                                                         \
            goto fail;                                                                             \
        }                                                                                          \
        csp--;                                                                                     \
        if constexpr (CHECKED) {                                                                   \
            int r = ctop;                                                                          \
            ctop = crnext[r];                                                                      \
            crnext[r] = cfree;                                                                     \
            cfree = r;                                                                             \
            ncalls--;                                                                              \
            fp = m + crfp[r];                                                                      \
            CODECHECK(crret[r]);                                                                   \
            pc = crret[r];                                                                         \
        } else {                                                                                   \
            fp = cfp[csp];                                                                         \
            CODECHECK(cret[csp]);                                                                  \
            pc = cret[csp];                                                                        \
        }                                                                                          \
    }
// The services of `sys` that the fused forms name (sys1, sys2, sys6): print a number, a
// character, the string at an address.
#define SVC_1                                                                                      \
    NEED(1);                                                                                       \
    putnum(*sp--);
#define SVC_2                                                                                      \
    NEED(1);                                                                                       \
    putch(*sp-- & 255);
#define SVC_6                                                                                      \
    NEED(1);                                                                                       \
    if (!putstr(*sp--)) [[unlikely]]                                                               \
        goto badmem;
#define S_sys1                                                                                     \
    SVC_1;                                                                                         \
    pc++;
#define S_sys2                                                                                     \
    SVC_2;                                                                                         \
    pc++;
#define S_sys6                                                                                     \
    SVC_6;                                                                                         \
    pc++;

// The fused forms: runs of words that the compiler emits often (bench/seqs.sh counts them,
// bench/RESULTS.md has the figures), each run by one handler of the plain instance. A form
// names its words by mnemonic, sys1 for `sys` 1 and so on; it goes on at the target of a
// jmp or a call, and a conditional jump, a ret or a fun ends it. The load picks the forms
// that cover straight-line code with the fewest handlers (tile, below); the words inside a
// form keep handlers of their own, for the jumps that land there.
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
// sys (-1: any argument) and the stack effect, which gives the form's guard.
struct elem {
    int op, svc, pop, push;
};
// From the instruction table; fun, ret and sys, whose effect varies, check the stack
// themselves and count for nothing in the guard, as do call and jmp, which touch only the
// control stack and the pc.
#define INSTR(name, code, form, pops, pushes, ...)                                                 \
    constexpr elem E_##name{code, -1, pops < 0 ? 0 : pops, pushes < 0 ? 0 : pushes};
#include "codegen/instructions.def"
// `sys` with the service that the form names: that service's stack effect.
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

// fits: whether word w can stand as element e of a fused form, with what the form's
// handler takes as proven: a frame offset o with 1 <= o <= stackbase (fp never leaves
// base..top + 1 on the plain instance, so fp - o lies in memory; for a ret, the new sp fp - o
// then cannot pass top: fp <= top + 1, and fp <= sp <= top when a value is returned), for a
// fun o >= 1 (it pushes no fewer than 0 words), a global address inside memory, a jump or
// call target inside the code.
static bool fits(int w, const elem &e) {
    if (w < 1 || w > ncode || op[w] != e.op) return false;
    if (e.svc >= 0 && arg[w] != e.svc) return false;
    int64_t to = (op[w] == opcall ? 0 : w) + (int64_t)arg[w];
    switch (op[w]) {
    case opget:
    case opput:
    case opinc:
    case opdec:
    case opret: return arg[w] >= 1 && arg[w] <= stackbase;
    case opfun: return arg[w] >= 1;
    case opld:
    case opst: return arg[w] >= 0 && arg[w] < memsize;
    case opjmp:
    case opjt:
    case opjf:
    case opcall: return to >= 1 && to <= ncode;
    default: return true;
    }
}

// matches: whether the form runs from word a: each element fits, a jmp or a call is
// followed to its target.
static bool matches(int a, const form &f) {
    int w = a;
    for (int i = 0; i < f.n; i++) {
        if (!fits(w, f.e[i])) return false;
        w = op[w] == opjmp ? w + arg[w] : op[w] == opcall ? arg[w] : w + 1;
    }
    return true;
}

// The fused forms, in the order of FUSED; exec has their handlers in the same order.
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

// byops: the forms' numbers by their first two opcodes, so the load tries only forms that
// can fit. Bucket o1 * (NOPCODES + 1) + o2 holds the forms that start with o1 and then o2
// at the next word; bucket o1 * (NOPCODES + 1) + NOPCODES those that start with o1 and have
// no second word there (a single word, or a jmp or call, which goes on at its target).
constexpr int NBUCKETS = NOPCODES * (NOPCODES + 1);
struct formindex {
    int first[NBUCKETS + 1];
    int num[NFORMS];
};
constexpr int bucket(const form &f) {
    bool next = f.n > 1 && f.e[0].op != opjmp && f.e[0].op != opcall;
    return f.e[0].op * (NOPCODES + 1) + (next ? f.e[1].op : NOPCODES);
}
constexpr formindex byops = [] {
    formindex x{};
    for (const form &f : forms) // counts, then each bucket's first place, then the places
        x.first[bucket(f) + 1]++;
    for (int b = 0; b < NBUCKETS; b++)
        x.first[b + 1] += x.first[b];
    int next[NBUCKETS]{};
    for (int i = 0; i < NFORMS; i++) {
        int b = bucket(forms[i]);
        x.num[x.first[b] + next[b]++] = i;
    }
    return x;
}();
static_assert(byops.first[NBUCKETS] == NFORMS, "every form's opcodes are below NOPCODES");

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

// tile: the fused form's handler (from hands, in the order of forms) at each word where one
// stands, chosen from the last word back so that straight-line code runs through as few
// handlers as it can; on a tie the longer form wins, and any form wins over the single
// handler, whose checks it proved. cost[a] is the number of handlers from word a on.
static void tile(void *const *hands) {
    std::vector<int32_t> cost((size_t)ncode + 2);
    for (int a = ncode; a >= 1; a--) {
        int o = op[a];
        bool goes = o != opjmp && o != opjt && o != opjf && o != opcall && o != opret;
        int best = 1 + (goes ? cost[a + 1] : 0), len = 0;
        // The forms whose second word is at a + 1 with its opcode, then those without one.
        int row = o * (NOPCODES + 1);
        int next = a < ncode && op[a + 1] < NOPCODES ? op[a + 1] : NOPCODES;
        int buckets[2] = {row + NOPCODES, row + next}, nb = next == NOPCODES ? 1 : 2;
        for (int i = 0; i < nb && o < NOPCODES; i++)
            for (int j = byops.first[buckets[i]]; j < byops.first[buckets[i] + 1]; j++) {
                const form &f = forms[byops.num[j]];
                if (!matches(a, f)) continue;
                int c = 1 + (onward(f) ? cost[a + f.n] : 0);
                if (c < best || (c == best && f.n > len)) {
                    best = c;
                    len = f.n;
                    disp[a] = hands[byops.num[j]];
                }
            }
        cost[a] = best;
    }
}

// exec: the machine loop, from the registers in the running process's row until the program
// ends or fails (rsENDED, rsFAILED) or pauses (rsPAUSED, registers saved back). CHECKED adds,
// at every fetch, the turns of the processes, the step count, the trace and a host's pauses;
// the plain instance is the fast path for code that cannot start processes.
template <bool CHECKED>
static int exec(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    void *tab[256];
    for (void *&h : tab)
        h = &&l_ill;
        // Each instruction of the table runs its step's handler, l_NAME below.
#define INSTR(name, code, ...) tab[code] = &&l_##name;
#include "codegen/instructions.def"
    // Targets and global addresses are known at load: the words whose target lies outside
    // the code, or whose address lies outside memory, get handlers that report it when run,
    // so the common handlers check nothing of the kind. A resumed run keeps the table.
    bool fresh = dispfor != CHECKED;
    dispfor = CHECKED;
    for (int a = 1; fresh && a <= ncode; a++) {
        int64_t to = (op[a] == opcall ? 0 : a) + (int64_t)arg[a];
        bool far = to < 1 || to > ncode;
        bool outside = arg[a] < 0 || arg[a] >= memsize;
        switch (op[a]) {
        case opjmp: disp[a] = far ? &&l_jmpfar : &&l_jmp; break;
        case opjt: disp[a] = far ? &&l_jtfar : &&l_jt; break;
        case opjf: disp[a] = far ? &&l_jffar : &&l_jf; break;
        case opcall: disp[a] = far ? &&l_callfar : &&l_call; break;
        case opld: disp[a] = outside ? &&l_ldout : &&l_ld; break;
        case opst: disp[a] = outside ? &&l_stout : &&l_st; break;
        default: disp[a] = tab[op[a]];
        }
    }
    disp[ncode + 1] = &&l_end;

    // The fused forms' handlers where tile put them, for the plain instance: the trace and
    // the step count see every instruction, so the checked instance does not fuse.
    if (!CHECKED && fresh) {
#define L1(a) &&f_##a,
#define L2(a, b) &&f_##a##_##b,
#define L3(a, b, c) &&f_##a##_##b##_##c,
#define L4(a, b, c, d) &&f_##a##_##b##_##c##_##d,
#define L5(a, b, c, d, e) &&f_##a##_##b##_##c##_##d##_##e,
#define L6(a, b, c, d, e, f) &&f_##a##_##b##_##c##_##d##_##e##_##f,
#define L7(a, b, c, d, e, f, g) &&f_##a##_##b##_##c##_##d##_##e##_##f##_##g,
#define L8(a, b, c, d, e, f, g, h) &&f_##a##_##b##_##c##_##d##_##e##_##f##_##g##_##h,
        static void *const hands[] = {FUSED(L1, L2, L3, L4, L5, L6, L7, L8)};
#undef L1
#undef L2
#undef L3
#undef L4
#undef L5
#undef L6
#undef L7
#undef L8
        static_assert(sizeof hands / sizeof hands[0] == NFORMS);
        tile(hands);
        for (int a = 1; a <= ncode; a++)
            negoff[a] = -arg[a];
    }

    int32_t *const m = mem;
    // The running process's registers: base points at its first stack word (a pop below it
    // underflows), top at its last (a push above it overflows); csp counts its active calls,
    // ctop is the innermost one's record (checked instance). pc is as wide as a pointer, so
    // that an index needs no widening; lp points at a local for the step that names it.
    ptrdiff_t pc;
    int32_t *sp, *fp, *base, *top, *lp;
    int csp, ctop;
#define LOAD                                                                                       \
    pc = ppc[cur], sp = m + psp[cur], fp = m + pfp[cur], base = m + pbase[cur];                    \
    top = m + ptop[cur], csp = pcalls[cur], ctop = pctop[cur];
#define SAVE                                                                                       \
    ppc[cur] = (int)pc, psp[cur] = (int)(sp - m), pfp[cur] = (int)(fp - m), pcalls[cur] = csp;     \
    pctop[cur] = ctop;
// SWITCH: the turn ends; the next one goes to pickturn's choice, with Q instructions.
#define SWITCH                                                                                     \
    SAVE;                                                                                          \
    cur = pickturn(cur);                                                                           \
    LOAD;                                                                                          \
    turn = 0;                                                                                      \
    turnend = false;
    LOAD;
    int64_t ran = 0; // instructions of this call
    const int64_t limit = maxsteps < 0 ? INT64_MAX : maxsteps;
    const char *msg;
    char msgbuf[64];
    int32_t x, y;
    int64_t t;
#define NEXT                                                                                       \
    do {                                                                                           \
        if constexpr (CHECKED)                                                                     \
            goto fetch;                                                                            \
        else                                                                                       \
            goto *disp[pc];                                                                        \
    } while (0)

    goto fetch; // the first fetch, also for the plain instance
fetch:
    if constexpr (CHECKED) {
        // A fall-through past the last word fails at once, before any turn or limit.
        if (pc == ncode + 1) goto l_end;
        if (turnend || turn >= slice) {
            SWITCH;
        }
        // A frame that another live process shares outlives the call: the `ret` that would
        // end it waits, as no step, and the turn ends.
        if (op[pc] == opret && csp > 0 && nlive > 1 && sharedby(cur, ctop)) {
            pstate[cur] = psWAIT;
            SWITCH;
            goto fetch;
        }
        if (ran >= budget || (pc == breakpc && ran > 0 && (breakslot < 0 || breakslot == cur) &&
                              (breakdepth < 0 || breakdepth == csp))) {
            SAVE;
            return rsPAUSED;
        }
        if (steps >= limit) {
            msg = "step limit reached";
            goto fail;
        }
        steps++;
        turn++;
        ran++;
        if (tracing) traceline((int)pc, (int)(sp - base + 1), numbered, pnum[cur]);
    }
    goto *disp[pc];

    // The single words.
l_add:
    S_add NEXT;
l_sub:
    S_sub NEXT;
l_mul:
    S_mul NEXT;
l_and:
    S_and NEXT;
l_or:
    S_or NEXT;
l_xor:
    S_xor NEXT;
l_eq:
    S_eq NEXT;
l_ne:
    S_ne NEXT;
l_lt:
    S_lt NEXT;
l_le:
    S_le NEXT;
l_ge:
    S_ge NEXT;
l_gt:
    S_gt NEXT;
l_div:
    S_div NEXT;
l_mod:
    S_mod NEXT;
l_not:
    S_not NEXT;
l_ldx:
    S_ldx NEXT;
l_stx:
    S_stx NEXT;
l_get:
    S_get NEXT;
l_put:
    S_put NEXT;
l_inc:
    S_inc NEXT;
l_dec:
    S_dec NEXT;
l_ref:
    S_ref NEXT;
l_ld:
    S_ld NEXT;
l_st:
    S_st NEXT;
l_lit:
    S_lit NEXT;
l_jmp:
    S_jmp NEXT;
l_jt:
    S_jt NEXT;
l_jf:
    S_jf NEXT;
l_call:
    S_call NEXT;
l_fun:
    S_fun NEXT;
l_ret:
    S_ret NEXT;
l_sys:
    switch (arg[pc]) {
    case svcPRINTNUM: SVC_1; break;
    case svcPRINTCHAR: SVC_2; break;
    case svcREADNUM:
        ROOM;
        *++sp = readint();
        break;
    case svcREADBYTE:
        ROOM;
        *++sp = readbyte();
        break;
    case svcPRINTSTR: SVC_6; break;
    case svcEND:
        // The process ends; the program, once every process has ended.
        if constexpr (CHECKED) {
            SAVE;
            endproc(cur);
            if (nlive > 0) {
                cur = pickturn(cur);
                LOAD;
                turn = 0;
                turnend = false;
                goto fetch;
            }
        }
        flushout();
        return rsENDED;
    case svcSTART:
        // Start a process at the popped address. Only code that holds this word can start
        // processes, and such code always runs on the checked instance.
        if constexpr (CHECKED) {
            NEED(1);
            CODECHECK(*sp);
            if (startproc(*sp, csp, ctop, (int)(fp - m)) == 0) {
                msg = "too many processes";
                goto fail;
            }
            sp--;
            break;
        }
        goto unknown;
    case svcYIELD:
        if constexpr (CHECKED) turnend = true; // alone, a process only starts a new turn
        break;
    case svcSELF:
        ROOM;
        *++sp = (int32_t)pnum[cur];
        break;
    default:
    unknown:
        snprintf(msgbuf, sizeof msgbuf, "unknown service %d", (int)arg[pc]);
        msg = msgbuf;
        goto fail;
    }
    if (CHECKED && tracing) flushout(); // program output in step with the trace lines
    pc++;
    NEXT;

    // Words whose target or address the load found outside the code or memory.
l_jmpfar:
    t = (int64_t)pc + arg[pc];
    goto badcode;
l_jtfar:
    NEED(1);
    if (*sp-- == 0) {
        pc++;
        NEXT;
    }
    t = (int64_t)pc + arg[pc];
    goto badcode;
l_jffar:
    NEED(1);
    if (*sp-- != 0) {
        pc++;
        NEXT;
    }
    t = (int64_t)pc + arg[pc];
    goto badcode;
l_callfar:
    if (arg[pc] == 0 && pc == 1) {
        msg = "no main function";
        goto fail;
    }
    t = arg[pc];
    goto badcode;
l_ldout:
    ROOM;
    goto badmem;
l_stout:
    NEED(1);
    goto badmem;

    // The fused forms: a guard, then the steps of their words one after another. The
    // guard proves every NEED and ROOM of the steps (need and grow above), the load proved
    // their offsets (LOCAL), a fun's count of words (FUNLOW) and a ret's offset (RETSP, whose
    // new sp then cannot pass top), so those checks are left out; when the guard fails, the
    // first word runs alone and the rest follow singly, failing where single words fail.
#undef NEED
#undef ROOM
#undef LOCAL
#undef FUNLOW
#undef RETSP
#define NEED(k)
#define ROOM
#define LOCAL lp = fp + negoff[pc];
#define FUNLOW
#define RETSP                                                                                      \
    lp = fp + negoff[pc];                                                                          \
    if (lp < base - 1) [[unlikely]]                                                                \
        goto underflow;                                                                            \
    sp = lp;
#define GUARD(...)                                                                                 \
    {                                                                                              \
        static constexpr form f{__VA_ARGS__};                                                      \
        if ((need(f) > 0 && sp - need(f) + 1 < base) || (grow(f) > 0 && sp + grow(f) > top))       \
            [[unlikely]]                                                                           \
            goto *tab[op[pc]];                                                                     \
    }
#define H1(a) f_##a : GUARD(1, {E_##a}) S_##a NEXT;
#define H2(a, b) f_##a##_##b : GUARD(2, {E_##a, E_##b}) S_##a S_##b NEXT;
#define H3(a, b, c) f_##a##_##b##_##c : GUARD(3, {E_##a, E_##b, E_##c}) S_##a S_##b S_##c NEXT;
#define H4(a, b, c, d)                                                                             \
    f_##a##_##b##_##c##_##d : GUARD(4, {E_##a, E_##b, E_##c, E_##d}) S_##a S_##b S_##c S_##d NEXT;
#define H5(a, b, c, d, e)                                                                          \
    f_##a##_##b##_##c##_##d##_##e : GUARD(5, {E_##a, E_##b, E_##c, E_##d, E_##e})                  \
                                        S_##a S_##b S_##c S_##d S_##e NEXT;
#define H6(a, b, c, d, e, f)                                                                       \
    f_##a##_##b##_##c##_##d##_##e##_##f : GUARD(6, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f})     \
                                              S_##a S_##b S_##c S_##d S_##e S_##f NEXT;
#define H7(a, b, c, d, e, f, g)                                                                    \
    f_##a##_##b##_##c##_##d##_##e##_##f##_##g                                                      \
        : GUARD(7, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f, E_##g})                              \
              S_##a S_##b S_##c S_##d S_##e S_##f S_##g NEXT;
#define H8(a, b, c, d, e, f, g, h)                                                                 \
    f_##a##_##b##_##c##_##d##_##e##_##f##_##g##_##h                                                \
        : GUARD(8, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f, E_##g, E_##h})                       \
              S_##a S_##b S_##c S_##d S_##e S_##f S_##g S_##h NEXT;
    FUSED(H1, H2, H3, H4, H5, H6, H7, H8)
#undef H1
#undef H2
#undef H3
#undef H4
#undef H5
#undef H6
#undef H7
#undef H8
#undef GUARD

l_ill:
    msg = "illegal instruction";
    goto fail;
l_end:
    // Ran past the last word: the fault belongs to the last instruction.
    t = pc;
    pc--;
    goto badcode;

badcode:
    snprintf(msgbuf, sizeof msgbuf, "code address %lld out of range", (long long)t);
    msg = msgbuf;
    goto fail;
badmem:
    msg = "memory address out of range";
    goto fail;
overflow:
    msg = "stack overflow";
    goto fail;
underflow:
    msg = "stack underflow";
    goto fail;
divzero:
    msg = "division by zero";
fail:
    flushout();
    SAVE;
    snprintf(errtext, sizeof errtext, "%s", msg);
    errpc = (int)pc;
    errproc = pnum[cur];
    return rsFAILED;
#undef NEXT
#undef LOAD
#undef SAVE
#undef SWITCH
}

int resume(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    if (errtext[0] != 0) return rsFAILED;
    if (nlive == 0) return rsENDED;
    return exec<true>(budget, breakpc, breakslot, breakdepth);
}

int run() {
    ttyin = !ingiven && isatty(0);
    start();
    int r = tracing || maxsteps >= 0 || haslaunch ? exec<true>(INT64_MAX, 0, -1, -1)
                                                  : exec<false>(0, 0, -1, -1);
    if (r != rsFAILED) return 0;
    if (errproc == 0)
        fprintf(stderr, "stackvm: %s at pc %d\n", errtext, errpc);
    else
        fprintf(stderr, "stackvm: %s at pc %d in process %lld\n", errtext, errpc,
                (long long)errproc);
    return 1;
}

void flushoutput() { flushout(); }

// A call word lies just before its return address.
std::vector<int32_t> callsites() {
    std::vector<int32_t> sites;
    if (dispfor == 0) {
        for (int k = pcalls[cur] - 1; k >= 0; k--)
            sites.push_back(cret[k] - 1);
    } else {
        for (int r = pctop[cur]; r != 0; r = crnext[r])
            sites.push_back(crret[r] - 1);
    }
    return sites;
}
