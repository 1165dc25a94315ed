// The native translator's code of the cases, their blocks and each word (stackvm/
// nativeemit.h says what lives in which register), and what it translates (nativeknows).
#include "stackvm/nativeemit.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"

#include <cstddef>

using namespace asmjit;

static const x86::Gp M = x86::rbx, SP = x86::r12, FP = x86::r13, POOL = x86::rbp;
static const x86::Gp LEFT = x86::r14d, CSP = x86::r15d;

// The services the code calls, as plain functions of this build.
static void nputnum(int v) { putnum(v); }
static void nputch(int v) { putch(v); }
// nputstr: the string at a printed, 1; or 0 and nothing printed when it leaves memory, so
// that the checked path can print what it can and fail.
static int nputstr(int a) {
    for (int64_t b = a;; b++) {
        if (b < 0 || b >= loaded.memsize) return 0;
        if (loaded.mem[b] == 0) break;
    }
    return putstr(a) ? 1 : 0;
}
static int nreadint() { return readint(); }
static int nreadbyte() { return readbyte(); }

bool nativeknows(int o, int32_t v) {
    // A frame offset or count past what a displacement of 32 bits reaches, in bytes.
    if (o >= 0 && o < NOPCODES &&
        (opkind[o] == akLOCAL || opkind[o] == akFRAME || opkind[o] == akWORDS) &&
        (int64_t)4 * v > INT32_MAX)
        return false;
    switch ((opcode)o) {
    case opadd:
    case opsub:
    case opmul:
    case opdiv:
    case opand:
    case opor:
    case opxor:
    case opnot:
    case opeq:
    case opne:
    case oplt:
    case ople:
    case opge:
    case opgt:
    case opmod:
    case opldx:
    case opstx:
    case opret:
    case opget:
    case opput:
    case opld:
    case opst:
    case opjmp:
    case opjt:
    case opjf:
    case oplit:
    case opcall:
    case opinc:
    case opdec:
    case opfun:
    case opref: return true;
    // The services that neither end nor start a process, nor ask which one runs.
    case opsys:
        return v == svcPRINTNUM || v == svcPRINTCHAR || v == svcPRINTSTR || v == svcREADNUM ||
               v == svcREADBYTE;
    case oparray:
    case opcallsym: return false;
    }
    return false; // no instruction
}

// An address in the machine's state, as an immediate.
static uint64_t addr(const void *q) { return (uint64_t)(uintptr_t)q; }
#define POOLAT(f) x86::dword_ptr(POOL, (int32_t)offsetof(callpool, f))
#define REC(base, f) x86::dword_ptr(base, (int32_t)offsetof(callrecord, f))

x86::Mem nemitter::slot(int k) { return x86::dword_ptr(SP, 4 * k); }

Label nemitter::stopat(int w) {
    stub s{a.newLabel(), d, w, e > w ? e - w : 0};
    stubs.push_back(s);
    return s.l;
}

void nemitter::emitstubs() {
    for (const stub &s : stubs) {
        a.bind(s.l);
        if (s.d != 0) a.lea(SP, x86::ptr(SP, 4 * s.d));
        if (s.give != 0) a.add(LEFT, s.give);
        a.mov(x86::eax, s.w);
        a.jmp(exit);
    }
    stubs.clear();
}

void nemitter::commit() {
    if (d != 0) a.lea(SP, x86::ptr(SP, 4 * d));
    d = 0;
}

// jump: to the target's case, or out to the checked path when none starts there.
void nemitter::jump(int to) {
    if (to >= 1 && to <= p.n && p.caseof[(size_t)to] >= 0) {
        a.jmp(caselabel[(size_t)to]);
        return;
    }
    a.mov(x86::eax, to);
    a.jmp(exit);
}

// block: the guard of the run from word from to the next jump, call, ret or stop: the budget
// for its words and the stack's room for its pops and pushes (what the fused forms' guards
// prove, for the whole run); a guard that fails leaves before the block's first word.
void nemitter::block(int from) {
    b = e = from;
    while (e < p.caseend[(size_t)first] && (e == b || !p.stops[e])) {
        int o = loaded.op[e++];
        if (ends(o) || branches(o)) break;
    }
    int need, grow;
    effect(b, e, need, grow);
    d = 0;
    Label out = stopat(b);
    stubs.back().give = 0; // nothing taken from the budget yet
    a.cmp(LEFT, e - b);
    a.jl(out);
    const int64_t room = (int64_t)loaded.stacktop - loaded.stackbase + 1;
    if (need > room || grow > room) a.jmp(out);
    if (need > 0 && need <= room) {
        a.mov(x86::rax, addr(loaded.mem + loaded.stackbase + need - 1));
        a.cmp(SP, x86::rax);
        a.jb(out);
    }
    if (grow > 0 && grow <= room) {
        a.mov(x86::rax, addr(loaded.mem + loaded.stacktop - grow));
        a.cmp(SP, x86::rax);
        a.ja(out);
    }
    a.sub(LEFT, e - b);
}

void nemitter::emitcase(int number) {
    c = number;
    first = p.first[(size_t)number];
    a.bind(caselabel[(size_t)first]);
    int w = first;
    for (;;) {
        block(w);
        for (w = b; w < e; w++)
            word1(w);
        int last = loaded.op[e - 1];
        if (ends(last)) break;
        if (branches(last) && e < p.caseend[(size_t)first]) {
            w = e;
            continue; // the jump not taken: the next block of this case
        }
        commit();
        jump(e);
        break;
    }
    emitstubs();
}

// compare: the comparison at w, 1 or 0 in place of its operands.
void nemitter::compare(int w) {
    a.mov(x86::eax, slot(d - 1));
    a.cmp(x86::eax, slot(d));
    int o = loaded.op[w];
    a.set(o == opeq   ? x86::CondCode::kEqual
          : o == opne ? x86::CondCode::kNotEqual
          : o == oplt ? x86::CondCode::kSignedLT
          : o == ople ? x86::CondCode::kSignedLE
          : o == opge ? x86::CondCode::kSignedGE
                      : x86::CondCode::kSignedGT,
          x86::al);
    a.movzx(x86::eax, x86::al);
    d--;
    a.mov(slot(d), x86::eax);
}

void nemitter::word1(int w) {
    int o = loaded.op[w];
    int32_t v = loaded.arg[w];
    // A data address a: its word, as an operand (rcx holds it when 4a passes 32 bits).
    auto data = [&](int32_t at) {
        if ((int64_t)4 * at <= INT32_MAX) return x86::dword_ptr(M, 4 * at);
        a.mov(x86::rcx, addr(loaded.mem + at));
        return x86::dword_ptr(x86::rcx);
    };
    switch ((opcode)o) {
    case opadd:
    case opsub:
    case opmul:
    case opand:
    case opor:
    case opxor:
        a.mov(x86::eax, slot(d - 1));
        if (o == opadd) a.add(x86::eax, slot(d));
        if (o == opsub) a.sub(x86::eax, slot(d));
        if (o == opmul) a.imul(x86::eax, slot(d));
        if (o == opand) a.and_(x86::eax, slot(d));
        if (o == opor) a.or_(x86::eax, slot(d));
        if (o == opxor) a.xor_(x86::eax, slot(d));
        d--;
        a.mov(slot(d), x86::eax);
        break;
    case opeq:
    case opne:
    case oplt:
    case ople:
    case opge:
    case opgt: compare(w); break;
    case opdiv:
    case opmod: {
        // y 0 fails; y -1 wraps (x / -1 is 0 - x, x mod -1 is 0), which idiv traps on.
        Label minus = a.newLabel(), done = a.newLabel();
        a.mov(x86::ecx, slot(d));
        a.test(x86::ecx, x86::ecx);
        a.jz(stopat(w));
        a.mov(x86::eax, slot(d - 1));
        a.cmp(x86::ecx, -1);
        a.je(minus);
        a.cdq();
        a.idiv(x86::ecx);
        if (o == opmod) a.mov(x86::eax, x86::edx);
        a.jmp(done);
        a.bind(minus);
        if (o == opdiv)
            a.neg(x86::eax);
        else
            a.xor_(x86::eax, x86::eax);
        a.bind(done);
        d--;
        a.mov(slot(d), x86::eax);
        break;
    }
    case opnot:
        a.xor_(x86::eax, x86::eax);
        a.cmp(slot(d), 0);
        a.sete(x86::al);
        a.mov(slot(d), x86::eax);
        break;
    case opldx:
    case opstx: {
        // The exact sum of base and index, which must lie in memory.
        int base = o == opldx ? d - 1 : d - 2;
        a.movsxd(x86::rax, slot(base));
        a.movsxd(x86::rcx, slot(base + 1));
        a.add(x86::rax, x86::rcx);
        a.mov(x86::rcx, (uint64_t)loaded.memsize);
        a.cmp(x86::rax, x86::rcx);
        a.jae(stopat(w));
        if (o == opldx) {
            a.mov(x86::eax, x86::dword_ptr(M, x86::rax, 2));
            d--;
            a.mov(slot(d), x86::eax);
        } else {
            a.mov(x86::ecx, slot(d));
            a.mov(x86::dword_ptr(M, x86::rax, 2), x86::ecx);
            d -= 3;
        }
        break;
    }
    case opget:
        a.mov(x86::eax, x86::dword_ptr(FP, -4 * v));
        d++;
        a.mov(slot(d), x86::eax);
        break;
    case opput:
        a.mov(x86::eax, slot(d));
        d--;
        a.mov(x86::dword_ptr(FP, -4 * v), x86::eax);
        break;
    case opinc: a.add(x86::dword_ptr(FP, -4 * v), 1); break;
    case opdec: a.sub(x86::dword_ptr(FP, -4 * v), 1); break;
    case opref:
        // fp's word number less the offset.
        a.mov(x86::rax, FP);
        a.sub(x86::rax, M);
        a.sar(x86::rax, 2);
        a.sub(x86::eax, v);
        d++;
        a.mov(slot(d), x86::eax);
        break;
    case opld: {
        x86::Mem at = data(v);
        a.mov(x86::eax, at);
        d++;
        a.mov(slot(d), x86::eax);
        break;
    }
    case opst: {
        a.mov(x86::eax, slot(d));
        d--;
        x86::Mem at = data(v);
        a.mov(at, x86::eax);
        break;
    }
    case oplit:
        d++;
        a.mov(slot(d), v);
        break;
    case opjmp:
        commit();
        jump(w + v);
        break;
    case opjt:
    case opjf: {
        a.mov(x86::eax, slot(d));
        d--;
        commit();
        a.test(x86::eax, x86::eax);
        int to = w + v;
        Label there;
        if (to >= 1 && to <= p.n && p.caseof[(size_t)to] >= 0) {
            there = caselabel[(size_t)to];
        } else { // out to the checked path at the target
            there = a.newLabel();
            stubs.push_back(stub{there, 0, to, 0});
        }
        if (o == opjt)
            a.jnz(there);
        else
            a.jz(there);
        break;
    }
    case opcall:
        PUSHCALL(w);
        jump(v);
        break;
    case opfun:
        // v >= 1: v - 1 words of 0 above sp (the guard proved the room), then fp.
        commit();
        if (v <= 9) {
            for (int k = 1; k < v; k++)
                a.mov(x86::dword_ptr(SP, 4 * k), 0);
        } else {
            a.lea(x86::rdi, x86::ptr(SP, 4));
            a.mov(x86::ecx, v - 1);
            a.xor_(x86::eax, x86::eax);
            a.rep().stosd();
        }
        a.lea(FP, x86::ptr(SP, 4 * v));
        if (v > 1) a.lea(SP, x86::ptr(SP, 4 * (v - 1)));
        break;
    case opret: POPCALL(w); break;
    case opsys:
        switch (v) {
        case svcPRINTNUM:
        case svcPRINTCHAR:
            a.mov(x86::edi, slot(d));
            a.mov(x86::rax, addr((void *)(v == svcPRINTNUM ? &nputnum : &nputch)));
            a.call(x86::rax);
            d--;
            break;
        case svcPRINTSTR:
            // One that leaves memory prints nothing here: the checked path prints what it
            // can and fails.
            a.mov(x86::edi, slot(d));
            a.mov(x86::rax, addr((void *)&nputstr));
            a.call(x86::rax);
            a.test(x86::eax, x86::eax);
            a.jz(stopat(w));
            d--;
            break;
        case svcREADNUM:
        case svcREADBYTE:
            a.mov(x86::rax, addr((void *)(v == svcREADNUM ? &nreadint : &nreadbyte)));
            a.call(x86::rax);
            d++;
            a.mov(slot(d), x86::eax);
            break;
        }
        break;
    case oparray:
    case opcallsym: break; // stops: never translated (nativeknows)
    }
}

// PUSHCALL: the call at w, as the checked path's PUSHCALL in the pool of one process: record
// csp + 1, its next the record of the call before.
void nemitter::PUSHCALL(int w) {
    commit();
    a.cmp(CSP, CALL_MAX);
    a.je(stopat(w));
    a.lea(x86::ecx, x86::ptr(CSP.r64(), 1));
    a.lea(x86::rax, x86::ptr(x86::rcx, x86::rcx, 1)); // r * 3
    a.lea(x86::rdx, x86::ptr(POOL, x86::rax, 3));     // &calls.rec[r]
    a.mov(REC(x86::rdx, ret), w + 1);
    a.mov(x86::rax, FP);
    a.sub(x86::rax, M);
    a.sar(x86::rax, 2);
    a.mov(REC(x86::rdx, fp), x86::eax);
    a.mov(x86::rax, x86::qword_ptr(POOL, (int32_t)offsetof(callpool, serial)));
    a.inc(x86::rax);
    a.mov(x86::qword_ptr(POOL, (int32_t)offsetof(callpool, serial)), x86::rax);
    a.mov(x86::qword_ptr(x86::rdx, (int32_t)offsetof(callrecord, id)), x86::rax);
    a.mov(REC(x86::rdx, next), CSP);
    a.mov(CSP, x86::ecx);
    Label lower = a.newLabel();
    a.cmp(x86::ecx, POOLAT(high));
    a.jle(lower);
    a.mov(POOLAT(high), x86::ecx);
    a.bind(lower);
}

// POPCALL: the ret at w. Every check first, as the checked path makes them: the new sp
// fp - v no lower than base - 1 (it cannot pass top: fp <= top + 1 and v >= 1, and with a
// value fp <= sp <= top), a call to return from, its return address in the code (which only
// a call at the last word can have put outside it). Then the value, the record back to the
// pool, the caller's fp, and pc by the dispatch.
void nemitter::POPCALL(int w) {
    const int32_t v = loaded.arg[w];
    commit();
    Label out = stopat(w);
    a.lea(x86::rax, x86::ptr(FP, -4 * v)); // the new sp
    a.mov(x86::rdx, addr(loaded.mem + loaded.stackbase - 1));
    a.cmp(x86::rax, x86::rdx);
    a.jb(out);
    a.test(CSP, CSP);
    a.jz(out);
    a.mov(x86::ecx, CSP);
    a.lea(x86::rdx, x86::ptr(x86::rcx, x86::rcx, 1));
    a.lea(x86::rdx, x86::ptr(POOL, x86::rdx, 3)); // &calls.rec[csp]
    a.mov(x86::esi, REC(x86::rdx, ret));
    if (loaded.op[loaded.ncode] == opcall) {
        a.cmp(x86::esi, loaded.ncode + 1);
        a.je(out);
    }
    Label novalue = a.newLabel(), moved = a.newLabel();
    a.cmp(SP, FP);
    a.jb(novalue);
    a.mov(x86::edi, x86::dword_ptr(SP));
    a.lea(SP, x86::ptr(x86::rax, 4));
    a.mov(x86::dword_ptr(SP), x86::edi);
    a.jmp(moved);
    a.bind(novalue);
    a.mov(SP, x86::rax);
    a.bind(moved);
    a.dec(CSP);
    // The record goes to the head of the free list, before the one above it, if any.
    a.xor_(x86::edi, x86::edi);
    a.lea(x86::r8d, x86::ptr(x86::rcx, 1));
    a.cmp(x86::ecx, POOLAT(high));
    a.cmovl(x86::edi, x86::r8d);
    a.mov(REC(x86::rdx, next), x86::edi);
    a.movsxd(x86::rdi, REC(x86::rdx, fp));
    a.lea(FP, x86::ptr(M, x86::rdi, 2));
    a.mov(x86::eax, x86::esi);
    a.jmp(dispatch);
}

// LOAD: process 0's registers into the machine's, then on by the dispatch on pc.
void nemitter::LOAD() {
    const process &p0 = procs.row[0];
    a.mov(x86::rcx, addr(&p0));
    a.mov(x86::eax, x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, pc)));
    a.movsxd(SP, x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, sp)));
    a.lea(SP, x86::ptr(M, SP, 2));
    a.movsxd(FP, x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, fp)));
    a.lea(FP, x86::ptr(M, FP, 2));
    a.mov(CSP, x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, calls)));
    a.jmp(dispatch);
}

// SAVE: pc (eax) and the registers back into process 0's row, and the pool's counts as one
// process leaves them (its free list csp + 1 while records above csp were used).
void nemitter::SAVE() {
    const process &p0 = procs.row[0];
    a.mov(x86::rcx, addr(&p0));
    a.mov(x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, pc)), x86::eax);
    a.mov(x86::rax, SP);
    a.sub(x86::rax, M);
    a.sar(x86::rax, 2);
    a.mov(x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, sp)), x86::eax);
    a.mov(x86::rax, FP);
    a.sub(x86::rax, M);
    a.sar(x86::rax, 2);
    a.mov(x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, fp)), x86::eax);
    a.mov(x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, calls)), CSP);
    a.mov(x86::dword_ptr(x86::rcx, (int32_t)offsetof(process, ctop)), CSP);
    a.mov(POOLAT(active), CSP);
    a.xor_(x86::eax, x86::eax);
    a.lea(x86::edx, x86::ptr(CSP.r64(), 1));
    a.cmp(CSP, POOLAT(high));
    a.cmovl(x86::eax, x86::edx);
    a.mov(POOLAT(free), x86::eax);
}
