// The page's fast path: the loaded program translated into one WebAssembly function (see
// stackvm/wasm.h), which the browser compiles to machine code. The function is one
// dispatch on pc and a case for every word where control can arrive other than from the
// word before (1, the targets, the words after jumps, calls and rets, and around every
// stop, the words left to the checked path). A case runs from its first word through the
// conditional jumps, each taken one leaving it (back to the case's own loop when the
// target is its first word, else by the dispatch), until a jmp, call or ret, a stop or
// CASE_MAX words.
//
// The words between two jumps are a block. Its guard checks at its entry what the fused
// forms' guards check, for all its words at once: that the budget holds them all, and that
// none of their pops and pushes leaves the stack; the data checks (an indexed address, a
// divisor, a string's end) and a call's and a ret's stay at their word. A check that fails
// stops the code before the word it is about, with the registers and memory as they stood
// there, and the checked path runs that word, failing or not as it does alone, and the
// words after it up to one where a case starts.
//
// Within a block sp moves by amounts known here, so each word's operands lie at fixed
// distances from sp at the block's entry, and sp is set once at its end. What a block
// pushes it keeps in locals (or as a constant) until something could read memory there,
// and then writes where the checked path would have written it; a popped word stays in
// memory above sp, where a program can still read it. Process 0 is the only process (code
// that can start processes is not translated), so its stack's bounds are constants; the
// call records are the checked path's, kept as it keeps them, so that either path can take
// over at any word.
#include "stackvm/wasm.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/io.h"
#include "stackvm/forms.h"
#include "stackvm/machine.h"

#include <algorithm>
#include <cstddef>
#include <vector>

jitfunction jitrun, jitstep;

// withsteps: the module being made looks for the end of a step.
static bool withsteps;

// The pause of the resume in progress at a return point (the word after a call), which the
// code compares at each return point it enters: its address (0: none) and the active calls
// it wants (-1: any).
static int32_t pausepc, pausedepth;

// The module's bytes, written by the small assembler below.
static std::vector<uint8_t> code;
static std::vector<uint8_t> body;

static void byte(std::vector<uint8_t> &b, int x) { b.push_back((uint8_t)x); }
static void uleb(std::vector<uint8_t> &b, uint64_t v) {
    do {
        uint8_t c = v & 127;
        v >>= 7;
        byte(b, v ? c | 128 : c);
    } while (v);
}
static void sleb(std::vector<uint8_t> &b, int64_t v) {
    for (;;) {
        uint8_t c = v & 127;
        v >>= 7;
        bool done = (v == 0 && !(c & 64)) || (v == -1 && (c & 64));
        byte(b, done ? c : c | 128);
        if (done) return;
    }
}
static void name(std::vector<uint8_t> &b, const char *s) {
    size_t n = 0;
    while (s[n])
        n++;
    uleb(b, n);
    b.insert(b.end(), s, s + n);
}
static void section(int id, const std::vector<uint8_t> &content) {
    byte(code, id);
    uleb(code, content.size());
    code.insert(code.end(), content.begin(), content.end());
}

// WebAssembly's instructions, by the names of its text format; then the block type of no
// value, the value types and a function type's tag.
// clang-format off
enum : int {
    wBLOCK = 0x02, wLOOP = 0x03, wIF = 0x04, wELSE = 0x05, wEND = 0x0b, wBR = 0x0c, wBRIF = 0x0d,
    wBRTABLE = 0x0e, wCALLINDIRECT = 0x11, wSELECT = 0x1b,
    wLOCALGET = 0x20, wLOCALSET = 0x21, wLOCALTEE = 0x22,
    wI32LOAD = 0x28, wI32LOAD8U = 0x2d, wI64LOAD = 0x29, wI32STORE = 0x36, wI64STORE = 0x37, wI32STORE8 = 0x3a,
    wI32CONST = 0x41, wI64CONST = 0x42,
    wI32EQZ = 0x45, wI32EQ = 0x46, wI32NE = 0x47, wI32LTS = 0x48, wI32LTU = 0x49, wI32GTS = 0x4a,
    wI32GTU = 0x4b, wI32LES = 0x4c, wI32GES = 0x4e, wI32GEU = 0x4f, wI64GEU = 0x5a,
    wI32ADD = 0x6a, wI32SUB = 0x6b, wI32MUL = 0x6c, wI32DIVS = 0x6d, wI32REMS = 0x6f,
    wI32AND = 0x71, wI32OR = 0x72, wI32XOR = 0x73, wI32SHL = 0x74, wI32SHRS = 0x75,
    wI64ADD = 0x7c, wI32WRAPI64 = 0xa7, wI64EXTENDI32S = 0xac, wPREFIX = 0xfc, wMEMFILL = 11,
    wVOID = 0x40, wTI32 = 0x7f, wTI64 = 0x7e, wFUNC = 0x60,
};

// The function's locals: its parameter, the budget left; then the registers (sp and fp as
// byte addresses of their words), the call pool's highest record while the code runs, the
// pause at a return point and the step in progress, scratch, the stack words that a block
// keeps in locals (NTEMP of them), and two of 64 bits.
constexpr int NTEMP = 24;
enum : int {
    lLEFT, lPC, lSP, lFP, lCSP, lHIGH, lPAUSE, lPDEPTH, lKIND, lCALLS, lX, lY, lR, lTEMP,
    lT = lTEMP + NTEMP, lSERIAL
};
// clang-format on

static void op(int o) { byte(body, o); }
static void i32(int64_t v) {
    op(wI32CONST);
    sleb(body, (int32_t)v);
}
static void get(int l) {
    op(wLOCALGET);
    uleb(body, l);
}
static void set(int l) {
    op(wLOCALSET);
    uleb(body, l);
}
static void tee(int l) {
    op(wLOCALTEE);
    uleb(body, l);
}
static void mem(int o, uint32_t offset, int align = 2) {
    op(o);
    uleb(body, align);
    uleb(body, offset);
}
static void load(uint32_t offset = 0) { mem(wI32LOAD, offset); }
static void store(uint32_t offset = 0) { mem(wI32STORE, offset); }
static void br(int o, int depth) {
    op(o);
    uleb(body, depth);
}

// Addresses in the machine's memory, which the module shares: a pointer of this build is an
// offset in it.
static uint32_t at(const void *p) { return (uint32_t)(uintptr_t)p; }

// The services the code calls, through the machine's table of functions (which the module
// imports with its memory): a function pointer of this build is its index there.
static void jitputnum(int v) { putnum(v); }
static void jitflush() { flushout(); }
// jitputstr: the string at a printed, 1; or 0 and nothing printed when it leaves memory, so
// that the checked path can print what it can and fail.
static int jitputstr(int a) {
    for (int64_t b = a;; b++) {
        if (b < 0 || b >= loaded.memsize) return 0;
        if (loaded.mem[b] == 0) break;
    }
    return putstr(a) ? 1 : 0;
}
static int jitreadint() { return readint(); }
static int jitreadbyte() { return readbyte(); }
// The types: (i32) -> i32, (i32) -> (), () -> i32, () -> ().
enum : int { tRUN, tVOID, tNONE, tNOTHING, NTYPES };
static void callfn(uintptr_t f, int type) {
    i32((int32_t)f);
    op(wCALLINDIRECT);
    uleb(body, type);
    byte(body, 0);
}

// What the translation knows of each word: whether a case of the dispatch starts there,
// whether the checked path runs it (a stop), and for a case's first word the word after
// its last.
static std::vector<uint8_t> starts, stops;
static std::vector<int32_t> caseend;
// caseof: the number of the case that starts at each word, -1 for none.
static std::vector<int32_t> caseof;
// takeover: the words where the checked path hands back to the code (the cases' first
// words): its pausewords while it runs a stop and what follows up to one of them.
static std::vector<uint8_t> takeover;

// stopword: whether the word at a is left to the checked path: it ends the program or a
// process, starts one, makes a service the code does not, would fail at once (a target, an
// address or an offset the load found out of range, an illegal opcode), or pops in a fun.
static bool stopword(int a) {
    int o = loaded.op[a];
    int32_t v = loaded.arg[a];
    // far, outside memory, illegal; an illegal opcode's handler, hILL, is a number that is
    // itself an opcode byte (the first past the table's), so the opcode is checked too.
    if (o >= NOPCODES || singlehandler(a) != o) return true;
    switch (o) {
    case opget:
    case opput:
    case opinc:
    case opdec:
    case opret: return v < 1 || v > loaded.stackbase;
    case opfun: return v < 1;
    case opsys:
        return v != svcPRINTNUM && v != svcPRINTCHAR && v != svcPRINTSTR && v != svcREADNUM &&
               v != svcREADBYTE;
    default: return false;
    }
}

// ends: a word after which control does not go on to the next one.
static bool ends(int o) { return o == opjmp || o == opcall || o == opret; }
static bool branches(int o) { return o == opjt || o == opjf; }

// A case runs at most CASE_MAX words before it goes back to the dispatch. The code of a
// word is repeated in every case that runs through it; once the cases hold REPEAT_MAX
// times as many words as the code, each further case ends where the next one starts.
constexpr int CASE_MAX = 256;
constexpr int REPEAT_MAX = 4;

// What the browsers compile: a function's body of at most 7654321 bytes (the limit of the
// WebAssembly JavaScript interface) and a br_table of at most 65520 entries (V8's). The
// dispatch has an entry per code address, so longer code, which no compiled source reaches,
// runs on the checked path alone, as does a body past the bound.
constexpr int DISPATCH_MAX = 65520;
constexpr size_t BODY_MAX = 7654321;

// need and grow of the words a to e - 1 (a run with no jump inside): the deepest they pop
// below sp at a, the highest they push above it (the guard of stackvm/forms.h, for a run).
static void effect(int a, int e, int &need, int &grow) {
    int d = 0;
    need = grow = 0;
    for (int w = a; w < e; w++) {
        int o = loaded.op[w];
        int32_t v = loaded.arg[w];
        int pops = oppops[o], pushes = oppushes[o];
        if (o == opsys) pops = svcpops(v), pushes = svcpushes(v);
        if (o == opfun) pops = 0, pushes = v - 1;
        if (o == opret) pops = pushes = 0; // checks itself
        d -= pops;
        if (-d > need) need = -d;
        d += pushes;
        if (d > grow) grow = d;
    }
}

// The call record r's fields (the checked path's pool).
static uint32_t recat(int field) { return at(&calls.rec[0]) + (uint32_t)field; }
#define REC(f) ((int)offsetof(callrecord, f))
constexpr int RECSIZE = (int)sizeof(callrecord);
static void recaddr() { // r * RECSIZE from lR: the base of a load or store at recat(field)
    get(lR);
    i32(RECSIZE);
    op(wI32MUL);
}

// The code of one case: from its first word a, through conditional jumps (each taken one
// leaves it, the other goes on), until a jmp, call or ret, a stop or CASE_MAX words. Each
// run between jumps is a block: its guard subtracts its words from the budget and checks
// the stack for them, its words keep what they push in locals where they can (a slot's
// kind below), and whatever leaves the block finds the stack in memory.
struct emitter {
    int c;            // the case's number
    int a;            // the case's first word
    int slow, top;    // branch depths of $slow and $top from the case's loop
    int level = 0;    // ifs and blocks opened inside the loop
    int b = 0, e = 0; // the block in progress: its first word and the word after it
    int d = 0;        // words sp has moved since the block's start (lSP stays there)
    int kmin = 0;     // the lowest slot the block can push to
    // Where the stack word k above the block's sp is: in memory, in the temporary local for
    // k, or a constant; slots below kmin are in memory, and so are those from kmin + NTEMP on,
    // which have no local: slots holds NTEMP at most, however many words a fun pushes.
    enum : uint8_t { MEM, TEMP, CONST };
    struct slot {
        uint8_t kind;
        int32_t c;
    };
    std::vector<slot> slots; // by k - kmin
    int virtuals = 0;        // slots not in memory
    bool inmemory = false;   // pushes go to memory (after a fun whose locals the rest pops)

    slot &at(int k) { return slots[(size_t)(k - kmin)]; }
    bool intemp(int k) const { return k >= kmin && k - kmin < (int)slots.size(); }

    // address(k): the stack word k above the block's sp, its base on WebAssembly's stack,
    // its offset returned for the load or store.
    uint32_t address(int k) {
        get(lSP);
        if (k >= 0) return (uint32_t)(4 * k);
        i32(-4 * k);
        op(wI32SUB);
        return 0;
    }
    // value(k): slot k's value onto WebAssembly's stack.
    void value(int k) {
        if (intemp(k) && at(k).kind == TEMP)
            get(lTEMP + (k - kmin));
        else if (intemp(k) && at(k).kind == CONST)
            i32(at(k).c);
        else
            load(address(k));
    }
    // mark: slot k's new value, where it is (MEM: written to memory).
    void mark(int k, uint8_t kind, int32_t c = 0) {
        slot &s = at(k);
        virtuals += (kind != MEM) - (s.kind != MEM);
        s.kind = kind;
        s.c = c;
    }
    // pushed: the value on WebAssembly's stack becomes slot d + 1.
    void pushed() {
        d++;
        if (intemp(d) && !inmemory) {
            set(lTEMP + (d - kmin));
            mark(d, TEMP);
        } else {
            set(lX);
            uint32_t o = address(d);
            get(lX);
            store(o);
            if (intemp(d)) mark(d, MEM);
        }
    }
    void pushconst(int32_t c) {
        d++;
        if (intemp(d) && !inmemory)
            mark(d, CONST, c);
        else {
            uint32_t o = address(d);
            i32(c);
            store(o);
            if (intemp(d)) mark(d, MEM);
        }
    }
    // A popped word stays in memory above sp, where a program can still read it: a slot
    // keeps its last value, in memory or not, until a push replaces it.
    void popped() { d--; }
    // spill: every slot's last value that is not in memory written there; keep: whether the
    // slots stay as they are (for a stop, after which the block goes on as if nothing was
    // written).
    void spill(bool keep) {
        for (int k = kmin; intemp(k) && virtuals > 0; k++)
            if (at(k).kind != MEM) {
                uint32_t o = address(k);
                if (at(k).kind == TEMP)
                    get(lTEMP + (k - kmin));
                else
                    i32(at(k).c);
                store(o);
                if (!keep) mark(k, MEM);
            }
    }
    // commit: the stack in memory and sp where it stands; the slots are then counted from
    // there (which only a fun, going on in the same block, needs).
    void commit() {
        spill(false);
        if (d != 0) {
            get(lSP);
            i32(4 * d);
            op(wI32ADD);
            set(lSP);
        }
        kmin -= d;
        d = 0;
    }
    void open() {
        op(wIF);
        byte(body, wVOID);
        level++;
    }
    void close() {
        op(wEND);
        level--;
    }
    // stop: leave for the checked path before the word at w, with the stack in memory and the
    // words of the block from w on given back to the budget.
    void stopat(int w) {
        int keepd = d;
        spill(true);
        if (d != 0) {
            get(lSP);
            i32(4 * d);
            op(wI32ADD);
            set(lSP);
        }
        d = keepd;
        i32(w);
        set(lPC);
        if (e > w) {
            get(lLEFT);
            i32(e - w);
            op(wI32ADD);
            set(lLEFT);
        }
        br(wBR, slow + level);
    }
    // stopif: a stop when the value on WebAssembly's stack is not 0.
    void stopif(int w) {
        open();
        stopat(w);
        close();
    }
    // jump: to the target's case: back to this case's loop, or by the dispatch.
    void jump(int to) {
        int t = to >= 1 && to <= loaded.ncode ? caseof[(size_t)to] : -1;
        if (t == c) {
            br(wBR, level);
            return;
        }
        if (t > c) { // a case whose block encloses this one: its code follows that block's end
            br(wBR, level + t - c);
            return;
        }
        i32(to);
        set(lPC);
        br(wBR, top + level);
    }

    // stepstop: at a statement's first word, where a step into or over a call ends (a step
    // over with no more calls than it began with); nothing is checked while none goes on.
    void stepstop(int w) {
        get(lKIND);
        op(wIF);
        byte(body, wVOID);
        level++;
        get(lKIND);
        i32(stepINTO);
        op(wI32EQ);
        get(lKIND);
        i32(stepOVER);
        op(wI32EQ);
        get(lCSP);
        get(lCALLS);
        op(wI32LES);
        op(wI32AND);
        op(wI32OR);
        stopif(w);
        level--;
        op(wEND);
    }
    // printed: after a word that printed at w, a stop before the next word once the output
    // reached the host's bound (outfull), where the checked path pauses.
    void printed(int w) {
        i32(0);
        mem(wI32LOAD8U, ::at(&outfull), 0);
        stopif(w + 1);
    }
    void block(int from);
    void binary(int wop);
    void word1(int w);
    void emit();
};

// block: the guard of the run from word from to the next jump, call, ret or stop: the budget
// for its words; the stack's room for its pops and pushes; the slots it pushes to at or above
// fp, so that a local's address is never a slot kept in a local; and at a return point the
// pause the host asked for.
void emitter::block(int from) {
    b = from;
    e = from;
    while (e < caseend[(size_t)a] && (e == b || !stops[e])) {
        int o = loaded.op[e++];
        if (ends(o) || branches(o)) break;
    }
    int need, grow;
    effect(b, e, need, grow);
    d = 0;
    kmin = 1 - need;
    slots.assign((size_t)std::clamp(grow - kmin + 1, 1, NTEMP), slot{MEM, 0});
    virtuals = 0;
    inmemory = false;
    const uint32_t mb = ::at(loaded.mem);
    get(lLEFT);
    i32(e - b);
    op(wI32LTS);
    // A block that pops or pushes more than the stack holds always stops.
    const int64_t room = (int64_t)loaded.stacktop - loaded.stackbase + 1;
    if (need > room || grow > room) {
        i32(1);
        op(wI32OR);
    }
    if (need > 0 && need <= room) {
        get(lSP);
        i32(mb + 4 * (uint32_t)loaded.stackbase + 4 * (uint32_t)(need - 1));
        op(wI32LTU);
        op(wI32OR);
    }
    if (grow > 0 && grow <= room) {
        get(lSP);
        i32(mb + 4 * (uint32_t)loaded.stacktop - 4 * (uint32_t)grow);
        op(wI32GTU);
        op(wI32OR);
    }
    // Every slot from kmin up lies at or above fp, fp + 4 (need - 1) <= sp, where a local
    // is read or written before a fun (after one, fp lies just above sp).
    bool locals = false;
    for (int w = b; w < e && loaded.op[w] != opfun; w++) {
        int o = loaded.op[w];
        locals = locals || o == opget || o == opput || o == opinc || o == opdec;
    }
    if (locals) {
        get(lFP);
        i32(4 * (need - 1));
        op(wI32ADD);
        get(lSP);
        op(wI32GTS);
        op(wI32OR);
    }
    if (b == a && a > 1 && loaded.op[a - 1] == opcall) {
        get(lPAUSE);
        i32(a);
        op(wI32EQ);
        get(lPDEPTH);
        i32(0);
        op(wI32LTS);
        get(lPDEPTH);
        get(lCSP);
        op(wI32EQ);
        op(wI32OR);
        op(wI32AND);
        op(wI32OR);
        // A step out of a call ends where the word after a return runs, with fewer calls.
        if (withsteps) {
            get(lKIND);
            i32(stepOUT);
            op(wI32EQ);
            get(lCSP);
            get(lCALLS);
            op(wI32LTS);
            op(wI32AND);
            op(wI32OR);
        }
    }
    open();
    i32(b);
    set(lPC);
    br(wBR, slow + level);
    close();
    get(lLEFT);
    i32(e - b);
    op(wI32SUB);
    set(lLEFT);
}

void emitter::binary(int wop) {
    value(d - 1);
    value(d);
    op(wop);
    popped();
    popped();
    pushed();
}

void emitter::word1(int w) {
    int o = loaded.op[w];
    int32_t v = loaded.arg[w];
    const uint32_t mb = ::at(loaded.mem);
    switch (o) {
    case opadd: binary(wI32ADD); break;
    case opsub: binary(wI32SUB); break;
    case opmul: binary(wI32MUL); break;
    case opand: binary(wI32AND); break;
    case opor: binary(wI32OR); break;
    case opxor: binary(wI32XOR); break;
    case opeq: binary(wI32EQ); break;
    case opne: binary(wI32NE); break;
    case oplt: binary(wI32LTS); break;
    case ople: binary(wI32LES); break;
    case opge: binary(wI32GES); break;
    case opgt: binary(wI32GTS); break;
    case opdiv:
    case opmod:
        // y 0 fails; y -1 wraps (x / -1 is 0 - x, x mod -1 is 0), which the division traps on.
        value(d);
        tee(lY);
        op(wI32EQZ);
        stopif(w);
        value(d - 1);
        set(lX);
        get(lY);
        i32(-1);
        op(wI32EQ);
        op(wIF);
        byte(body, wTI32);
        if (o == opdiv) {
            i32(0);
            get(lX);
            op(wI32SUB);
        } else
            i32(0);
        op(wELSE);
        get(lX);
        get(lY);
        op(o == opdiv ? wI32DIVS : wI32REMS);
        op(wEND);
        popped();
        popped();
        pushed();
        break;
    case opnot:
        value(d);
        op(wI32EQZ);
        popped();
        pushed();
        break;
    case opldx:
    case opstx: {
        // The exact sum of base and index, which must lie in memory, and not on a slot kept in
        // a local.
        int base = o == opldx ? d - 1 : d - 2;
        value(base);
        op(wI64EXTENDI32S);
        value(base + 1);
        op(wI64EXTENDI32S);
        op(wI64ADD);
        tee(lT);
        op(wI64CONST);
        sleb(body, loaded.memsize);
        op(wI64GEU);
        if (virtuals > 0) {
            // t - (sp's word + kmin) below the slots' count, unsigned: t is one of them.
            get(lT);
            op(wI32WRAPI64);
            get(lSP);
            i32(mb);
            op(wI32SUB);
            i32(2);
            op(wI32SHRS);
            op(wI32SUB);
            i32(kmin);
            op(wI32SUB);
            i32((int32_t)slots.size());
            op(wI32LTU);
            op(wI32OR);
        }
        stopif(w);
        if (o == opldx) {
            get(lT);
            op(wI32WRAPI64);
            i32(2);
            op(wI32SHL);
            load(mb);
            popped();
            popped();
            pushed();
        } else {
            get(lT);
            op(wI32WRAPI64);
            i32(2);
            op(wI32SHL);
            value(d);
            store(mb);
            popped();
            popped();
            popped();
        }
        break;
    }
    case opget:
        get(lFP);
        i32(4 * v);
        op(wI32SUB);
        load();
        pushed();
        break;
    case opput:
        get(lFP);
        i32(4 * v);
        op(wI32SUB);
        value(d);
        store();
        popped();
        break;
    case opinc:
    case opdec:
        get(lFP);
        i32(4 * v);
        op(wI32SUB);
        get(lFP);
        i32(4 * v);
        op(wI32SUB);
        load();
        i32(1);
        op(o == opinc ? wI32ADD : wI32SUB);
        store();
        break;
    case opref:
        get(lFP);
        i32(mb);
        op(wI32SUB);
        i32(2);
        op(wI32SHRS);
        i32(v);
        op(wI32SUB);
        pushed();
        break;
    case opld:
        if (v >= loaded.stackbase) spill(false); // a global address on the stack
        i32(0);
        load(mb + 4 * (uint32_t)v);
        pushed();
        break;
    case opst:
        if (v >= loaded.stackbase) spill(false);
        i32(0);
        value(d);
        store(mb + 4 * (uint32_t)v);
        popped();
        break;
    case oplit: pushconst(v); break;
    case opjmp:
        commit();
        jump(w + v);
        break;
    case opjt:
    case opjf:
        value(d);
        set(lY);
        popped();
        commit();
        get(lY);
        if (o == opjf) op(wI32EQZ);
        if (w + v == a)
            br(wBRIF, level);
        else {
            open();
            jump(w + v);
            close();
        }
        break;
    case opcall:
        // As PUSHCALL on the checked path, in the pool of one process (see below): record
        // csp + 1, its next the record of the call before.
        commit();
        get(lCSP);
        i32(CALL_MAX);
        op(wI32EQ);
        stopif(w);
        get(lCSP);
        i32(1);
        op(wI32ADD);
        set(lR);
        recaddr();
        i32(w + 1);
        store(recat(REC(ret)));
        recaddr();
        get(lFP);
        i32(mb);
        op(wI32SUB);
        i32(2);
        op(wI32SHRS);
        store(recat(REC(fp)));
        recaddr();
        get(lSERIAL);
        op(wI64CONST);
        sleb(body, 1);
        op(wI64ADD);
        op(wLOCALTEE);
        uleb(body, lSERIAL);
        mem(wI64STORE, recat(REC(id)), 3);
        recaddr();
        get(lCSP);
        store(recat(REC(next)));
        get(lR);
        tee(lCSP);
        get(lHIGH);
        op(wI32GTS);
        op(wIF);
        byte(body, wVOID);
        get(lR);
        set(lHIGH);
        op(wEND);
        jump(v);
        break;
    case opfun:
        // v >= 1: v - 1 words of 0 above sp (the guard proved the room), then fp.
        commit();
        if (v <= 9)
            for (int k = 1; k < v; k++) {
                uint32_t r = address(k);
                i32(0);
                store(r);
            }
        else { // memory.fill
            get(lSP);
            i32(4);
            op(wI32ADD);
            i32(0);
            i32(4 * (int64_t)(v - 1));
            op(wPREFIX);
            uleb(body, wMEMFILL);
            byte(body, 0);
        }
        get(lSP);
        i32(4 * v);
        op(wI32ADD);
        set(lFP);
        if (v > 1) {
            get(lSP);
            i32(4 * (v - 1));
            op(wI32ADD);
            set(lSP);
        }
        // The block's slots, measured from the new sp. The guard proved that the slots lie
        // above the old fp; the new one lies just above sp, so words after the fun that pop
        // below it would keep the frame's locals in locals: they go to memory.
        kmin -= v - 1;
        {
            int need2, grow2;
            effect(w + 1, e, need2, grow2);
            inmemory = need2 > 0;
        }
        break;
    case opret: {
        // Every check first, as the checked path would make them: the new sp fp - v no lower
        // than base - 1 (it cannot pass top: fp <= top + 1 and v >= 1, and with a value
        // fp <= sp <= top), a call to return from, its return address in the code (which
        // only a call at the last word can have put outside it). Then the value, the record
        // back to the pool, the caller's fp and pc.
        commit();
        const int32_t base = loaded.stackbase;
        // lX: 1 when a value is returned; lY: the new sp's address.
        get(lSP);
        get(lFP);
        op(wI32GEU);
        set(lX);
        get(lFP);
        i32(4 * v);
        op(wI32SUB);
        tee(lY);
        i32(mb + 4 * (uint32_t)base - 4);
        op(wI32LTU);
        get(lCSP);
        op(wI32EQZ);
        op(wI32OR);
        stopif(w);
        get(lCSP);
        set(lR);
        recaddr();
        load(recat(REC(ret)));
        set(lPC);
        if (loaded.op[loaded.ncode] == opcall) {
            get(lPC);
            i32(loaded.ncode + 1);
            op(wI32EQ);
            stopif(w);
        }
        // The value, taken before sp moves under it.
        get(lX);
        op(wIF);
        byte(body, wVOID);
        get(lSP);
        load();
        set(lX);
        get(lY);
        i32(4);
        op(wI32ADD);
        tee(lSP);
        get(lX);
        store();
        op(wELSE);
        get(lY);
        set(lSP);
        op(wEND);
        get(lCSP);
        i32(1);
        op(wI32SUB);
        set(lCSP);
        // The record goes to the head of the free list, before the one above it, if any.
        recaddr();
        get(lR);
        i32(1);
        op(wI32ADD);
        i32(0);
        get(lR);
        get(lHIGH);
        op(wI32LTS);
        op(wSELECT);
        store(recat(REC(next)));
        recaddr();
        load(recat(REC(fp)));
        i32(2);
        op(wI32SHL);
        i32(mb);
        op(wI32ADD);
        set(lFP);
        br(wBR, top + level);
        break;
    }
    case opsys:
        switch (v) {
        case svcPRINTNUM:
            value(d);
            callfn((uintptr_t)&jitputnum, tVOID);
            popped();
            printed(w);
            break;
        case svcPRINTCHAR: {
            // putch (stackvm/io.h) in place: the byte into the output buffer, which is
            // written out first when it is full.
            const uint32_t n = ::at(&out.n);
            value(d);
            set(lX);
            i32(0);
            load(n);
            i32((int32_t)sizeof out.bytes);
            op(wI32EQ);
            op(wIF);
            byte(body, wVOID);
            callfn((uintptr_t)&jitflush, tNOTHING);
            op(wEND);
            i32(0);
            load(n);
            tee(lY);
            get(lX);
            mem(wI32STORE8, ::at(out.bytes), 0);
            i32(0);
            get(lY);
            i32(1);
            op(wI32ADD);
            store(n);
            popped();
            printed(w);
            break;
        }
        case svcPRINTSTR:
            // The string may lie anywhere, the stack too. One that leaves memory prints
            // nothing here: the checked path prints what it can and fails.
            spill(false);
            value(d);
            callfn((uintptr_t)&jitputstr, tRUN);
            op(wI32EQZ);
            stopif(w);
            popped();
            printed(w);
            break;
        case svcREADNUM:
        case svcREADBYTE:
            if (v == svcREADNUM)
                callfn((uintptr_t)&jitreadint, tNONE);
            else
                callfn((uintptr_t)&jitreadbyte, tNONE);
            pushed();
            break;
        }
        break;
    }
}

void emitter::emit() {
    // loop $case: the blocks one after another, each word's code in turn.
    op(wLOOP);
    byte(body, wVOID);
    int w = a;
    for (;;) {
        block(w);
        for (w = b; w < e; w++) {
            if (withsteps && (pauses.flag[w] & stSTEP)) stepstop(w);
            word1(w);
        }
        int last = loaded.op[e - 1];
        if (ends(last)) break;
        if (branches(last) && e < caseend[(size_t)a]) {
            w = e;
            continue; // the jump not taken: the next block of this case
        }
        // The next word's case, by the dispatch (which leaves a stop to the checked path).
        commit();
        jump(e);
        break;
    }
    op(wEND);
}

bool jitmake(bool steps) {
    withsteps = steps;
    code.clear();
    if (loaded.haslaunch || loaded.ncode + 2 > DISPATCH_MAX) return false;
    const int n = loaded.ncode;
    starts.assign((size_t)n + 2, 0);
    stops.assign((size_t)n + 2, 0);
    for (int w = 1; w <= n; w++)
        stops[w] = stopword(w);
    for (int w = 1; w <= n; w++)
        stops[w] = stops[w] || (pauses.flag[w] & stBREAK);
    // Cases start at 1, at every target, after every jump, call and ret, and at a stop (which
    // runs on the checked path) and the word after it.
    starts[1] = 1;
    for (int w = 1; w <= n; w++) {
        int o = loaded.op[w];
        int64_t to = (o == opcall ? 0 : w) + (int64_t)loaded.arg[w];
        if ((o == opjmp || branches(o) || o == opcall) && to >= 1 && to <= n) starts[to] = 1;
        if (ends(o) || branches(o) || stops[w]) starts[w + 1] = 1;
        if (stops[w]) starts[w] = 1;
    }
    // Each case's words, in address order: a case cut at CASE_MAX words, or at the next start
    // once the repeated words reach their bound, goes on by the dispatch, so the word there
    // starts a case too (a later one).
    caseend.assign((size_t)n + 2, 0);
    int64_t words = 0;
    const int64_t bound = (int64_t)REPEAT_MAX * n + 4096;
    for (int w = 1; w <= n; w++) {
        if (!starts[w] || stops[w]) continue;
        int x = w;
        while (x <= n && !stops[x]) {
            if (x - w == CASE_MAX || (x > w && starts[x] && words >= bound)) {
                starts[x] = 1;
                break;
            }
            words++;
            if (ends(loaded.op[x++])) break;
        }
        caseend[(size_t)w] = x;
    }
    // The cases of the dispatch, one per start that the code runs, in address order.
    std::vector<int> first; // each case's first word
    caseof.assign((size_t)n + 2, -1);
    for (int w = 1; w <= n; w++)
        if (starts[w] && !stops[w]) {
            caseof[w] = (int)first.size();
            first.push_back(w);
        }
    const int ncases = (int)first.size();
    takeover.assign((size_t)n + 2, 0);
    for (int w = 1; w <= n; w++)
        takeover[(size_t)w] = starts[w] && !stops[w];

    body.clear();
    // Locals after the parameter: the i32 ones, then two i64.
    uleb(body, 2);
    uleb(body, lT - 1);
    byte(body, wTI32);
    uleb(body, 2);
    byte(body, wTI64);
    const process &p0 = procs.row[0];
    const uint32_t mb = at(loaded.mem);
    // The registers from process 0's row; sp and fp as byte addresses.
    i32(0);
    load(at(&p0.pc));
    set(lPC);
    i32(0);
    load(at(&p0.sp));
    i32(2);
    op(wI32SHL);
    i32(mb);
    op(wI32ADD);
    set(lSP);
    i32(0);
    load(at(&p0.fp));
    i32(2);
    op(wI32SHL);
    i32(mb);
    op(wI32ADD);
    set(lFP);
    i32(0);
    load(at(&p0.calls));
    set(lCSP);
    // The call pool, as one process leaves it: it takes and gives back records in the order
    // of a stack, from an empty pool on, so the records in use are 1 to csp, each the next
    // of the one after it, and the free ones csp + 1 to high, each the next of the one
    // before; ctop is csp, the pool's active count csp, its free list csp + 1 (0 when
    // there are none above csp). Its highest record is kept in a local while the code runs.
    i32(0);
    load(at(&calls.high));
    set(lHIGH);
    i32(0);
    mem(wI64LOAD, at(&calls.serial), 3);
    set(lSERIAL);
    // The pause at a return point, which stays while the code runs.
    i32(0);
    load(at(&pausepc));
    set(lPAUSE);
    i32(0);
    load(at(&pausedepth));
    set(lPDEPTH);
    // The step in progress (vmstepping): its kind, and the calls it began with.
    i32(0);
    load(at(&pauses.kind));
    set(lKIND);
    i32(0);
    load(at(&pauses.calls));
    set(lCALLS);
    // block $out; loop $top; block $slow; block $case(ncases-1) ... block $case0;
    // br_table on pc; end $case0 (case 0's code) ... end $slow; br $out; end $top; end $out.
    op(wBLOCK);
    byte(body, wVOID);
    op(wLOOP);
    byte(body, wVOID);
    op(wBLOCK);
    byte(body, wVOID);
    for (int c = 0; c < ncases; c++) {
        op(wBLOCK);
        byte(body, wVOID);
    }
    get(lPC);
    op(wBRTABLE);
    uleb(body, (uint64_t)n + 2);
    for (int w = 0; w <= n + 1; w++)
        uleb(body, w >= 1 && w <= n && caseof[w] >= 0 ? (uint64_t)caseof[w] : (uint64_t)ncases);
    uleb(body, ncases); // default: the checked path
    for (int c = 0; c < ncases; c++) {
        op(wEND); // of case c's block: its code follows
        emitter em;
        em.c = c;
        em.a = first[c];
        em.slow = ncases - c; // from the case's loop: the cases' blocks still open, $slow
        em.top = em.slow + 1; // and $top
        em.emit();
    }
    op(wEND); // $slow: the registers stand before a word for the checked path
    br(wBR, 1);
    op(wEND); // $top
    op(wEND); // $out
    // Back into process 0's row; the budget left is the result.
    i32(0);
    get(lPC);
    store(at(&p0.pc));
    i32(0);
    get(lSP);
    i32(mb);
    op(wI32SUB);
    i32(2);
    op(wI32SHRS);
    store(at(&p0.sp));
    i32(0);
    get(lFP);
    i32(mb);
    op(wI32SUB);
    i32(2);
    op(wI32SHRS);
    store(at(&p0.fp));
    i32(0);
    get(lCSP);
    store(at(&p0.calls));
    i32(0);
    get(lCSP);
    store(at(&p0.ctop));
    i32(0);
    get(lCSP);
    store(at(&calls.active));
    i32(0);
    get(lCSP);
    i32(1);
    op(wI32ADD);
    i32(0);
    get(lCSP);
    get(lHIGH);
    op(wI32LTS);
    op(wSELECT);
    store(at(&calls.free));
    i32(0);
    get(lHIGH);
    store(at(&calls.high));
    i32(0);
    get(lSERIAL);
    mem(wI64STORE, at(&calls.serial), 3);
    get(lLEFT);
    op(wEND);
    if (body.size() > BODY_MAX) return false;

    // The module: types, imports (the memory, the services), the function, its export.
    static const uint8_t head[] = {0, 'a', 's', 'm', 1, 0, 0, 0};
    code.assign(head, head + sizeof head);
    std::vector<uint8_t> s;
    // The types, in the order of their numbers (tRUN, ...): parameters, then results.
    uleb(s, NTYPES);
    for (int t = 0; t < NTYPES; t++) {
        bool param = t == tRUN || t == tVOID, result = t == tRUN || t == tNONE;
        byte(s, wFUNC);
        uleb(s, param ? 1 : 0);
        if (param) byte(s, wTI32);
        uleb(s, result ? 1 : 0);
        if (result) byte(s, wTI32);
    }
    section(1, s);
    s.clear();
    uleb(s, 2);
    name(s, "m");
    name(s, "memory");
    byte(s, 2); // a memory of at least 0 pages
    byte(s, 0);
    uleb(s, 0);
    name(s, "m");
    name(s, "table");
    byte(s, 1); // a table of functions, at least 0 long
    byte(s, 0x70);
    byte(s, 0);
    uleb(s, 0);
    section(2, s);
    s.clear();
    uleb(s, 1);
    uleb(s, 0);
    section(3, s);
    s.clear();
    uleb(s, 1);
    name(s, "run");
    byte(s, 0);
    uleb(s, 0);
    section(7, s);
    s.clear();
    uleb(s, 1);
    uleb(s, body.size());
    s.insert(s.end(), body.begin(), body.end());
    section(10, s);
    return true;
}

const uint8_t *jitbytes() { return code.data(); }
int jitsize() { return (int)code.size(); }

int jitresume(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    jitfunction code = pauses.kind == stepNONE ? jitrun : jitstep;
    if (!code || options.tracing || loaded.haslaunch || breakslot > 0) return -1;
    // A step out that a return has already ended pauses at the next word, whatever it is:
    // the code looks for that end only where a return arrives.
    if (pauses.kind == stepOUT && procs.row[0].calls < pauses.calls) return -1;
    const int n = loaded.ncode;
    if (breakpc < 0 || breakpc > n + 1) return -1;
    // The pause must be one the code stops at: a word it stops at anyway, or a return point.
    bool returnpoint = breakpc > 1 && breakpc <= n && loaded.op[breakpc - 1] == opcall;
    if (breakpc != 0 && !stops[breakpc] && !returnpoint) return -1;
    pausepc = returnpoint && !stops[breakpc] ? breakpc : 0;
    pausedepth = breakdepth;
    const int64_t limit = options.maxsteps < 0 ? INT64_MAX : options.maxsteps;
    const process &p = procs.row[0];
    int64_t ran = 0;
    for (;;) {
        // As the checked path's fetch: a fall past the last word fails before a pause.
        if (p.pc == n + 1) break;
        if (ran >= budget) return rsPAUSED;
        if (ran > 0 &&
            ((breakpc != 0 && p.pc == breakpc && (breakdepth < 0 || p.calls == breakdepth)) ||
             (pauses.active() && (pauses.why = pausehere(p.pc, p.calls)) != 0) || outfull))
            return rsPAUSED;
        int64_t give = std::min(budget - ran, limit - procs.steps);
        if (give > 0) {
            int g = (int)std::min<int64_t>(give, 1 << 30);
            int did = g - code(g);
            procs.steps += did;
            ran += did;
            if (did > 0) continue;
        }
        // The word at pc on the checked path (at the step limit, its fetch fails), and the
        // words after it up to one the code takes over at or a pause.
        int64_t before = procs.steps;
        pausewords = takeover.data();
        int r = runchecked(give > 0 ? give : 1, breakpc, 0, breakdepth);
        pausewords = nullptr;
        ran += procs.steps - before;
        if (r != rsPAUSED) return r;
    }
    return runchecked(budget - ran, breakpc, breakslot, breakdepth);
}
