// The page's translator's emitter (stackvm/wasmemit.h): the stack's slots, the blocks'
// guards, the stops and jumps, a case's blocks, the registers' load and save, a call and a
// return. Each word's own code is in stackvm/wasmword.cpp.
#include "stackvm/wasmemit.h"

#include "codegen/opcodes.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/wasm.h"

#include <algorithm>
#include <cstddef>

// LOAD: process 0's registers into the function's locals, and what the function keeps of
// the call pool, the pause and the step.
void emitter::LOAD() {
    const process &p0 = procs.row[0];
    const uint32_t mb = ::at(loaded.mem);
    // The registers from process 0's row; sp and fp as byte addresses.
    i32(0);
    load(::at(&p0.pc));
    set(lPC);
    i32(0);
    load(::at(&p0.sp));
    i32(2);
    op(wI32SHL);
    i32(mb);
    op(wI32ADD);
    set(lSP);
    i32(0);
    load(::at(&p0.fp));
    i32(2);
    op(wI32SHL);
    i32(mb);
    op(wI32ADD);
    set(lFP);
    i32(0);
    load(::at(&p0.calls));
    set(lCSP);
    // The call pool, as one process leaves it: it takes and gives back records in the order
    // of a stack, from an empty pool on, so the records in use are 1 to csp, each the next
    // of the one after it, and the free ones csp + 1 to high, each the next of the one
    // before; ctop is csp, the pool's active count csp, its free list csp + 1 (0 when
    // there are none above csp). Its highest record is kept in a local while the code runs.
    i32(0);
    load(::at(&calls.high));
    set(lHIGH);
    i32(0);
    mem(wI64LOAD, ::at(&calls.serial), 3);
    set(lSERIAL);
    // The pause at a return point, which stays while the code runs.
    i32(0);
    load(::at(&jitpausepc));
    set(lPAUSE);
    i32(0);
    load(::at(&jitpausedepth));
    set(lPDEPTH);
    // The step in progress (vmstepping): its kind, and the calls it began with.
    i32(0);
    load(::at(&pauses.kind));
    set(lKIND);
    i32(0);
    load(::at(&pauses.calls));
    set(lCALLS);
}

// SAVE: the locals back into process 0's row and the call pool, as the checked path's SAVE
// leaves them.
void emitter::SAVE() {
    const process &p0 = procs.row[0];
    const uint32_t mb = ::at(loaded.mem);
    // Back into process 0's row; the budget left is the result.
    i32(0);
    get(lPC);
    store(::at(&p0.pc));
    i32(0);
    get(lSP);
    i32(mb);
    op(wI32SUB);
    i32(2);
    op(wI32SHRS);
    store(::at(&p0.sp));
    i32(0);
    get(lFP);
    i32(mb);
    op(wI32SUB);
    i32(2);
    op(wI32SHRS);
    store(::at(&p0.fp));
    i32(0);
    get(lCSP);
    store(::at(&p0.calls));
    i32(0);
    get(lCSP);
    store(::at(&p0.ctop));
    i32(0);
    get(lCSP);
    store(::at(&calls.active));
    i32(0);
    get(lCSP);
    i32(1);
    op(wI32ADD);
    i32(0);
    get(lCSP);
    get(lHIGH);
    op(wI32LTS);
    op(wSELECT);
    store(::at(&calls.free));
    i32(0);
    get(lHIGH);
    store(::at(&calls.high));
    i32(0);
    get(lSERIAL);
    mem(wI64STORE, ::at(&calls.serial), 3);
}

// The call record r's fields (the checked path's pool).
static uint32_t recat(int field) { return ::at(&calls.rec[0]) + (uint32_t)field; }
#define REC(f) ((int)offsetof(callrecord, f))
constexpr int RECSIZE = (int)sizeof(callrecord);
// recaddr: r * RECSIZE from lR, the base of a load or store at recat(field).
void emitter::recaddr() {
    get(lR);
    i32(RECSIZE);
    op(wI32MUL);
}

// PUSHCALL: the call at w, up to its jump to the callee.
void emitter::PUSHCALL(int w) {
    const uint32_t mb = ::at(loaded.mem);
    // As the checked path's PUSHCALL, in the pool of one process (see LOAD): record csp + 1,
    // its next the record of the call before.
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
    sleb(1);
    op(wI64ADD);
    op(wLOCALTEE);
    uleb(lSERIAL);
    mem(wI64STORE, recat(REC(id)), 3);
    recaddr();
    get(lCSP);
    store(recat(REC(next)));
    get(lR);
    tee(lCSP);
    get(lHIGH);
    op(wI32GTS);
    op(wIF);
    byte(wVOID);
    get(lR);
    set(lHIGH);
    op(wEND);
}

// POPCALL: the ret at w, its pc the return address; the caller goes on by the dispatch.
void emitter::POPCALL(int w) {
    const uint32_t mb = ::at(loaded.mem);
    const int32_t v = loaded.arg[w];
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
    byte(wVOID);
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
}

// address(k): the stack word k above the block's sp, its base on WebAssembly's stack,
// its offset returned for the load or store.
uint32_t emitter::address(int k) {
    get(lSP);
    if (k >= 0) return (uint32_t)(4 * k);
    i32(-4 * k);
    op(wI32SUB);
    return 0;
}
// value(k): slot k's value onto WebAssembly's stack.
void emitter::value(int k) {
    if (intemp(k) && at(k).kind == TEMP)
        get(lTEMP + (k - kmin));
    else if (intemp(k) && at(k).kind == CONST)
        i32(at(k).c);
    else
        load(address(k));
}
// mark: slot k's new value, where it is (MEM: written to memory).
void emitter::mark(int k, uint8_t kind, int32_t c) {
    slot &s = at(k);
    virtuals += (kind != MEM) - (s.kind != MEM);
    s.kind = kind;
    s.c = c;
}
// pushed: the value on WebAssembly's stack becomes slot d + 1.
void emitter::pushed() {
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
void emitter::pushconst(int32_t c) {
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
// spill: every slot's last value that is not in memory written there; keep: whether the
// slots stay as they are (for a stop, after which the block goes on as if nothing was
// written).
void emitter::spill(bool keep) {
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
void emitter::commit() {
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
void emitter::open() {
    op(wIF);
    byte(wVOID);
    level++;
}
void emitter::close() {
    op(wEND);
    level--;
}
// stop: leave for the checked path before the word at w, with the stack in memory and the
// words of the block from w on given back to the budget.
void emitter::stopat(int w) {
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
void emitter::stopif(int w) {
    open();
    stopat(w);
    close();
}
// jump: to the target's case: back to this case's loop, or by the dispatch.
void emitter::jump(int to) {
    int t = to >= 1 && to <= loaded.ncode ? p.caseof[(size_t)to] : -1;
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
void emitter::stepstop(int w) {
    get(lKIND);
    op(wIF);
    byte(wVOID);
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
void emitter::printed(int w) {
    i32(0);
    mem(wI32LOAD8U, ::at(&outfull), 0);
    stopif(w + 1);
}

void emitter::callfn(uintptr_t f, int type) {
    i32((int32_t)f);
    op(wCALLINDIRECT);
    uleb(type);
    byte(0);
}

// block: the guard of the run from word from to the next jump, call, ret or stop: the budget
// for its words; the stack's room for its pops and pushes; the slots it pushes to at or above
// fp, so that a local's address is never a slot kept in a local; and at a return point the
// pause the host asked for.
void emitter::block(int from) {
    b = from;
    e = from;
    while (e < p.caseend[(size_t)a] && (e == b || !p.stops[e])) {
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
    for (int w = b; w < e && opkind[loaded.op[w]] != akWORDS; w++) {
        int o = loaded.op[w];
        locals = locals || (opkind[o] == akLOCAL && reachesframe(o));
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

void emitter::emitcase(int number, int ncases) {
    c = number;
    a = p.first[(size_t)number];
    slow = ncases - c; // from the case's loop: the cases' blocks still open, $slow
    top = slow + 1;    // and $top
    level = 0;
    // loop $case: the blocks one after another, each word's code in turn.
    op(wLOOP);
    byte(wVOID);
    int w = a;
    for (;;) {
        block(w);
        for (w = b; w < e; w++) {
            if (withsteps && (pauses.flag[w] & stSTEP)) stepstop(w);
            word1(w);
        }
        int last = loaded.op[e - 1];
        if (ends(last)) break;
        if (branches(last) && e < p.caseend[(size_t)a]) {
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
