// The interpreter: direct-threaded dispatch (one label address per code word, built at
// start), registers in locals, the machine services of `sys`, and the processes that
// `sys` 14 starts, which take turns on one machine loop.
#include "stackvm/vm.h"

#include "codegen/opcodes.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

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
// number of the process that runs it.
static void traceline(int pc, int depth, bool numbered, int64_t num) {
    const char *name = "?";
    if (op[pc] == opcall)
        for (int i = 0; i < nsym; i++)
            if (symtype[i] == 6 && symref[i] == arg[pc]) {
                name = symname[i];
                break;
            }
    char text[SYMNAME_LEN + 32];
    instrtext(text, sizeof text, pc, encode(op[pc], arg[pc]), name);
    if (numbered)
        fprintf(stderr, "%d\t%s\t%d\t%lld\n", pc, text, depth, (long long)num);
    else
        fprintf(stderr, "%d\t%s\t%d\n", pc, text, depth);
}

static void *disp[CODE_MAX + 2]; // label of each code word's handler
static int dispfor = -1;         // the instance that built disp: 0 plain, 1 checked
static int32_t cret[CALL_MAX];   // the plain instance's control stack: return addresses
static int32_t cfp[CALL_MAX];    // and the caller's fp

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

// exec: the machine loop, from the registers in the running process's row until the program
// ends or fails (rsENDED, rsFAILED) or pauses (rsPAUSED, registers saved back). CHECKED adds,
// at every fetch, the turns of the processes, the step count, the trace and a host's pauses;
// the plain instance is the fast path for code that cannot start processes.
template <bool CHECKED>
static int exec(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    void *tab[256];
    for (void *&t : tab)
        t = &&l_ill;
    tab[opadd] = &&l_add, tab[opsub] = &&l_sub, tab[opmul] = &&l_mul, tab[opdiv] = &&l_div;
    tab[opand] = &&l_and, tab[opor] = &&l_or, tab[opxor] = &&l_xor, tab[opnot] = &&l_not;
    tab[opeq] = &&l_eq, tab[opne] = &&l_ne, tab[oplt] = &&l_lt, tab[ople] = &&l_le;
    tab[opge] = &&l_ge, tab[opgt] = &&l_gt, tab[opmod] = &&l_mod;
    tab[opldx] = &&l_ldx, tab[opstx] = &&l_stx, tab[opret] = &&l_ret;
    tab[opget] = &&l_get, tab[opput] = &&l_put, tab[opld] = &&l_ld, tab[opst] = &&l_st;
    tab[opjmp] = &&l_jmp, tab[opjt] = &&l_jt, tab[opjf] = &&l_jf, tab[oplit] = &&l_lit;
    tab[opcall] = &&l_call, tab[opinc] = &&l_inc, tab[opdec] = &&l_dec;
    tab[opsys] = &&l_sys, tab[opfun] = &&l_fun, tab[opref] = &&l_ref;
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

    // Fused handlers for the sequences that loops and calls are made of: a comparison and
    // the conditional jump after it, optionally after loading its operands with get/get or
    // get/lit, and get/lit/add, get/lit/sub, get/get. A fused handler stands at the first
    // word only, so jumps into the middle still find the plain handlers; it writes the same
    // memory in the same order as the plain sequence and falls back to the plain first instruction
    // whenever a check fails, so errors are reported exactly as without fusion. The trace and the
    // step count see every instruction, so the checked instance does not fuse.
    if (!CHECKED && fresh) {
        static void *const cmpj[6][2] = {{&&l_eq_jf, &&l_eq_jt}, {&&l_ne_jf, &&l_ne_jt},
                                         {&&l_lt_jf, &&l_lt_jt}, {&&l_le_jf, &&l_le_jt},
                                         {&&l_ge_jf, &&l_ge_jt}, {&&l_gt_jf, &&l_gt_jt}};
        static void *const ggcmpj[6][2] = {
            {&&l_gg_eq_jf, &&l_gg_eq_jt}, {&&l_gg_ne_jf, &&l_gg_ne_jt},
            {&&l_gg_lt_jf, &&l_gg_lt_jt}, {&&l_gg_le_jf, &&l_gg_le_jt},
            {&&l_gg_ge_jf, &&l_gg_ge_jt}, {&&l_gg_gt_jf, &&l_gg_gt_jt}};
        static void *const glcmpj[6][2] = {
            {&&l_gl_eq_jf, &&l_gl_eq_jt}, {&&l_gl_ne_jf, &&l_gl_ne_jt},
            {&&l_gl_lt_jf, &&l_gl_lt_jt}, {&&l_gl_le_jf, &&l_gl_le_jt},
            {&&l_gl_ge_jf, &&l_gl_ge_jt}, {&&l_gl_gt_jf, &&l_gl_gt_jt}};
        // cmpj: the comparison at address c followed by a jt/jf with a target inside the code,
        // as the row and column of the tables above; -1 when it is not one.
        auto cmpjump = [](int c, int *col) {
            if (c + 1 > ncode || op[c] < opeq || op[c] > opgt) return -1;
            if (op[c + 1] != opjt && op[c + 1] != opjf) return -1;
            int64_t to = (int64_t)c + 1 + arg[c + 1];
            if (to < 1 || to > ncode) return -1;
            *col = op[c + 1] == opjt;
            return op[c] - opeq;
        };
        for (int a = 1; a <= ncode; a++) {
            int row, col;
            int o1 = a + 1 <= ncode ? op[a + 1] : -1, o2 = a + 2 <= ncode ? op[a + 2] : -1;
            if (op[a] == opget && o1 == opget && (row = cmpjump(a + 2, &col)) >= 0)
                disp[a] = ggcmpj[row][col];
            else if (op[a] == opget && o1 == oplit && (row = cmpjump(a + 2, &col)) >= 0)
                disp[a] = glcmpj[row][col];
            else if ((row = cmpjump(a, &col)) >= 0)
                disp[a] = cmpj[row][col];
            else if (op[a] == opget && o1 == oplit && o2 == opadd)
                disp[a] = &&l_gl_add;
            else if (op[a] == opget && o1 == oplit && o2 == opsub)
                disp[a] = &&l_gl_sub;
            else if (op[a] == opget && o1 == opget)
                disp[a] = &&l_gg;
        }
    }

    int32_t *const m = mem;
    const int n = ncode;
    // The running process's registers: base is its first stack word (a pop below it
    // underflows), top its last (a push above it overflows); csp counts its active calls,
    // ctop is the innermost one's record (checked instance).
    int pc, sp, fp, base, top, csp, ctop;
#define LOAD                                                                                       \
    pc = ppc[cur], sp = psp[cur], fp = pfp[cur], base = pbase[cur], top = ptop[cur];               \
    csp = pcalls[cur], ctop = pctop[cur];
#define SAVE ppc[cur] = pc, psp[cur] = sp, pfp[cur] = fp, pcalls[cur] = csp, pctop[cur] = ctop;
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
    int64_t t, t2;

// A jump target outside 1..n is reported with the target, at the jumping instruction.
#define CODECHECK(target)                                                                          \
    if ((uint32_t)((target)-1) >= (uint32_t)n) {                                                   \
        t = (target);                                                                              \
        goto badcode;                                                                              \
    }
#define MEMCHECK(addr)                                                                             \
    if ((uint64_t)(addr) >= (uint64_t)memsize) goto badmem;
#define NEED(k)                                                                                    \
    if (sp - (k) + 1 < base) goto underflow;
#define ROOM                                                                                       \
    if (sp >= top) goto overflow;
#define NEXT                                                                                       \
    do {                                                                                           \
        if constexpr (CHECKED)                                                                     \
            goto fetch;                                                                            \
        else                                                                                       \
            goto *disp[pc];                                                                        \
    } while (0)
#define BINARY(expr)                                                                               \
    NEED(2);                                                                                       \
    y = m[sp--];                                                                                   \
    x = m[sp];                                                                                     \
    m[sp] = (expr);                                                                                \
    pc++;                                                                                          \
    NEXT;

    goto fetch; // the first fetch, also for the plain instance
fetch:
    if constexpr (CHECKED) {
        // A fall-through past the last word fails at once, before any turn or limit.
        if (pc == n + 1) goto l_end;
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
        if (tracing) traceline(pc, sp - base + 1, numbered, pnum[cur]);
    }
    goto *disp[pc];

l_add:
    BINARY((int32_t)((uint32_t)x + (uint32_t)y));
l_sub:
    BINARY((int32_t)((uint32_t)x - (uint32_t)y));
l_mul:
    BINARY((int32_t)((uint32_t)x * (uint32_t)y));
l_and:
    BINARY(x & y);
l_or:
    BINARY(x | y);
l_xor:
    BINARY(x ^ y);
l_eq:
    BINARY(x == y);
l_ne:
    BINARY(x != y);
l_lt:
    BINARY(x < y);
l_le:
    BINARY(x <= y);
l_ge:
    BINARY(x >= y);
l_gt:
    BINARY(x > y);
l_div:
    NEED(2);
    if (m[sp] == 0) goto divzero;
    // INT_MIN / -1 overflows in C++; the machine wraps it to INT_MIN.
    BINARY(y == -1 ? (int32_t)(0u - (uint32_t)x) : x / y);
l_mod:
    NEED(2);
    if (m[sp] == 0) goto divzero;
    BINARY(y == -1 ? 0 : x % y);
l_not:
    NEED(1);
    m[sp] = m[sp] == 0;
    pc++;
    NEXT;

l_ldx:
    NEED(2);
    t = (int64_t)m[sp - 1] + m[sp];
    MEMCHECK(t);
    m[--sp] = m[t];
    pc++;
    NEXT;
l_stx:
    NEED(3);
    t = (int64_t)m[sp - 2] + m[sp - 1];
    MEMCHECK(t);
    m[t] = m[sp];
    sp -= 3;
    pc++;
    NEXT;

// Locals: frame offset o names the word fp - o.
l_get:
    t = fp - arg[pc];
    MEMCHECK(t);
    ROOM;
    m[++sp] = m[t];
    pc++;
    NEXT;
l_put:
    NEED(1);
    t = fp - arg[pc];
    MEMCHECK(t);
    m[t] = m[sp--];
    pc++;
    NEXT;
l_inc:
    t = fp - arg[pc];
    MEMCHECK(t);
    m[t] = (int32_t)((uint32_t)m[t] + 1);
    pc++;
    NEXT;
l_dec:
    t = fp - arg[pc];
    MEMCHECK(t);
    m[t] = (int32_t)((uint32_t)m[t] - 1);
    pc++;
    NEXT;
l_ref:
    ROOM;
    m[++sp] = fp - arg[pc];
    pc++;
    NEXT;
l_ld:
    ROOM;
    m[++sp] = m[arg[pc]];
    pc++;
    NEXT;
l_ldout:
    goto badmem;
l_st:
    NEED(1);
    m[arg[pc]] = m[sp--];
    pc++;
    NEXT;
l_stout:
    NEED(1);
    goto badmem;
l_lit:
    ROOM;
    m[++sp] = arg[pc];
    pc++;
    NEXT;

l_jmp:
    pc += arg[pc];
    NEXT;
l_jt:
    NEED(1);
    if (m[sp--] != 0)
        pc += arg[pc];
    else
        pc++;
    NEXT;
l_jf:
    NEED(1);
    if (m[sp--] == 0)
        pc += arg[pc];
    else
        pc++;
    NEXT;
l_call:
    if constexpr (CHECKED) {
        if (ncalls == CALL_MAX) {
            msg = "call stack overflow";
            goto fail;
        }
        int r = cfree != 0 ? cfree : ++chigh;
        if (cfree != 0) cfree = crnext[cfree];
        crret[r] = pc + 1;
        crfp[r] = fp;
        crid[r] = ++callserial;
        crnext[r] = ctop;
        ctop = r;
        csp++;
        ncalls++;
    } else {
        if (csp == CALL_MAX) {
            msg = "call stack overflow";
            goto fail;
        }
        cret[csp] = pc + 1;
        cfp[csp++] = fp;
    }
    pc = arg[pc];
    NEXT;
l_jmpfar:
    t = (int64_t)pc + arg[pc];
    goto badcode;
l_jtfar:
    NEED(1);
    if (m[sp--] == 0) {
        pc++;
        NEXT;
    }
    t = (int64_t)pc + arg[pc];
    goto badcode;
l_jffar:
    NEED(1);
    if (m[sp--] != 0) {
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
l_fun:
    // The words above sp become the callee's locals that are not parameters, all zero.
    x = arg[pc] - 1;
    if (sp + x > top) goto overflow;
    if (sp + x < base - 1) goto underflow;
    for (int i = 1; i <= x; i++)
        m[sp + i] = 0;
    sp += x;
    fp = sp + 1;
    pc++;
    NEXT;
l_ret : {
    // A word above the locals is the function's value; a procedure leaves none.
    bool value = sp >= fp;
    x = value ? m[sp] : 0;
    t = (int64_t)fp - arg[pc];
    if (t < base - 1) goto underflow;
    if (t + value > top) goto overflow;
    sp = (int)t;
    if (value) m[++sp] = x;
    if (csp == 0) {
        msg = "return without a call";
        goto fail;
    }
    csp--;
    if constexpr (CHECKED) {
        int r = ctop;
        ctop = crnext[r];
        crnext[r] = cfree;
        cfree = r;
        ncalls--;
        fp = crfp[r];
        CODECHECK(crret[r]);
        pc = crret[r];
    } else {
        fp = cfp[csp];
        CODECHECK(cret[csp]);
        pc = cret[csp];
    }
    NEXT;
}

l_sys:
    switch (arg[pc]) {
    case 1:
        NEED(1);
        putnum(m[sp--]);
        break;
    case 2:
        NEED(1);
        putch(m[sp--] & 255);
        break;
    case 3:
        ROOM;
        m[++sp] = readint();
        break;
    case 4:
        ROOM;
        m[++sp] = readbyte();
        break;
    case 6:
        NEED(1);
        if (!putstr(m[sp--])) goto badmem;
        break;
    case 13:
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
    case 14:
        // Start a process at the popped address. Only code that holds this word can start
        // processes, and such code always runs on the checked instance.
        if constexpr (CHECKED) {
            NEED(1);
            CODECHECK(m[sp]);
            if (startproc(m[sp], csp, ctop, fp) == 0) {
                msg = "too many processes";
                goto fail;
            }
            sp--;
            break;
        }
        goto unknown;
    case 15:
        if constexpr (CHECKED) turnend = true; // alone, a process only starts a new turn
        break;
    case 16:
        ROOM;
        m[++sp] = (int32_t)pnum[cur];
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

// The fused handlers. JT is 1 for jt (jump on true), 0 for jf; the jump is the word at
// offset 1 (cmp; j) or 3 (get; get|lit; cmp; j) from the handler's own address.
#define CMPJ(lab, OPER, JT)                                                                        \
    lab:                                                                                           \
    if (sp <= base) goto *tab[op[pc]];                                                             \
    x = m[sp - 1] OPER m[sp];                                                                      \
    m[sp - 1] = x;                                                                                 \
    sp -= 2;                                                                                       \
    pc += x == JT ? 1 + arg[pc + 1] : 2;                                                           \
    NEXT;
#define GGCMPJ(lab, OPER, JT)                                                                      \
    lab:                                                                                           \
    t = fp - arg[pc];                                                                              \
    t2 = fp - arg[pc + 1];                                                                         \
    if ((uint64_t)t >= (uint64_t)memsize || (uint64_t)t2 >= (uint64_t)memsize || sp + 2 > top)     \
        goto l_get;                                                                                \
    m[sp + 1] = m[t];                                                                              \
    m[sp + 2] = m[t2];                                                                             \
    x = m[sp + 1] OPER m[sp + 2];                                                                  \
    m[sp + 1] = x;                                                                                 \
    pc += x == JT ? 3 + arg[pc + 3] : 4;                                                           \
    NEXT;
#define GLCMPJ(lab, OPER, JT)                                                                      \
    lab:                                                                                           \
    t = fp - arg[pc];                                                                              \
    if ((uint64_t)t >= (uint64_t)memsize || sp + 2 > top) goto l_get;                              \
    m[sp + 1] = m[t];                                                                              \
    m[sp + 2] = arg[pc + 1];                                                                       \
    x = m[sp + 1] OPER arg[pc + 1];                                                                \
    m[sp + 1] = x;                                                                                 \
    pc += x == JT ? 3 + arg[pc + 3] : 4;                                                           \
    NEXT;
#define FUSECMP(name, OPER)                                                                        \
    CMPJ(l_##name##_jt, OPER, 1)                                                                   \
    CMPJ(l_##name##_jf, OPER, 0)                                                                   \
    GGCMPJ(l_gg_##name##_jt, OPER, 1)                                                              \
    GGCMPJ(l_gg_##name##_jf, OPER, 0)                                                              \
    GLCMPJ(l_gl_##name##_jt, OPER, 1)                                                              \
    GLCMPJ(l_gl_##name##_jf, OPER, 0)
    FUSECMP(eq, ==)
    FUSECMP(ne, !=)
    FUSECMP(lt, <)
    FUSECMP(le, <=)
    FUSECMP(ge, >=)
    FUSECMP(gt, >)
#define GLARITH(lab, OPER)                                                                         \
    lab:                                                                                           \
    t = fp - arg[pc];                                                                              \
    if ((uint64_t)t >= (uint64_t)memsize || sp + 2 > top) goto l_get;                              \
    m[sp + 1] = m[t];                                                                              \
    m[sp + 2] = arg[pc + 1];                                                                       \
    m[sp + 1] = (int32_t)((uint32_t)m[sp + 1] OPER(uint32_t) arg[pc + 1]);                         \
    sp++;                                                                                          \
    pc += 3;                                                                                       \
    NEXT;
    GLARITH(l_gl_add, +)
    GLARITH(l_gl_sub, -)
l_gg:
    t = fp - arg[pc];
    t2 = fp - arg[pc + 1];
    if ((uint64_t)t >= (uint64_t)memsize || (uint64_t)t2 >= (uint64_t)memsize || sp + 2 > top)
        goto l_get;
    m[sp + 1] = m[t];
    m[sp + 2] = m[t2];
    sp += 2;
    pc += 2;
    NEXT;
#undef CMPJ
#undef GGCMPJ
#undef GLCMPJ
#undef FUSECMP
#undef GLARITH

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
    errpc = pc;
    errproc = pnum[cur];
    return rsFAILED;
#undef CODECHECK
#undef MEMCHECK
#undef NEED
#undef ROOM
#undef NEXT
#undef BINARY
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
