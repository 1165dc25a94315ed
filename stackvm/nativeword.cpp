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
#define STATE(f) x86::dword_ptr(POOL, state + (int32_t)offsetof(nativestate, f))

x86::Mem nemitter::slot(int k) { return x86::dword_ptr(SP, 4 * k); }

// The registers of the block's value stack: those a call of a service may change, which
// the code keeps nothing else in (eax, ecx and edx stay free for the words' own work).
static const int POOLREGS[] = {x86::Gp::kIdSi, x86::Gp::kIdDi, 8, 9, 10, 11};
static constexpr int NOWORD = INT32_MIN;

// dirty: the stack words a way out writes, as they stand now.
std::vector<std::pair<int, nemitter::vslot>> nemitter::dirty() {
    std::vector<std::pair<int, vslot>> out;
    for (int i = 0; i < (int)vs.size(); i++)
        if (vs[(size_t)i].dirty) out.push_back({i - vbase, vs[(size_t)i]});
    return out;
}

Label nemitter::stopat(int w) {
    stub s{a.newLabel(), d, w, gend > w ? gend - w : 0, dirty(), Label()};
    stubs.push_back(s);
    return s.l;
}

// release: word k is about to be written: what it held is no longer needed.
void nemitter::release(int k) {
    vslot &s = at(k);
    if (s.kind == vREG) owner[s.reg] = NOWORD;
    s = vslot{};
}

// store: word k's value written to its word (it stays where it is as well).
void nemitter::store(int k) {
    vslot &s = at(k);
    if (!s.dirty) return;
    if (s.kind == vREG)
        a.mov(slot(k), x86::gpd((uint32_t)s.reg));
    else
        a.mov(slot(k), s.imm);
    s.dirty = false;
}

void nemitter::flush() {
    for (int k = -vbase; k < (int)vs.size() - vbase; k++)
        store(k);
}

// forget: after a flush, every word is read from memory again (the registers are given up:
// a service call changes them, a store may have written a stack word).
void nemitter::forget() {
    for (vslot &s : vs)
        s = vslot{};
    for (int &o : owner)
        o = NOWORD;
    for (int &l : local)
        l = 0;
}

// cached: a register that holds local v's value, or -1.
int nemitter::cached(int v) {
    for (int r : POOLREGS)
        if (local[r] == v) return r;
    return -1;
}

// written: local v now holds register r's value (r < 0: a value no register holds).
void nemitter::written(int v, int r) {
    for (int x : POOLREGS)
        if (local[x] == v) local[x] = 0;
    if (r >= 0) local[r] = v;
}

// take: a free register of the pool, made free when none is: a copy of a word that memory
// holds is dropped, or else a word is written back, a popped one before a live one.
x86::Gp nemitter::take(int keep, int keep2) {
    int spare = -1; // one that holds a local only
    for (int r : POOLREGS) {
        if (owner[r] != NOWORD) continue;
        if (local[r] == 0) return x86::gpd((uint32_t)r);
        if (spare < 0) spare = r;
    }
    if (spare >= 0) {
        local[spare] = 0;
        return x86::gpd((uint32_t)spare);
    }
    int best = -1, rank = 99;
    for (int r : POOLREGS) {
        if (r == keep || r == keep2) continue;
        int k = owner[r];
        int rk = (at(k).dirty ? 2 : 0) + (k > d ? 0 : 1);
        if (rk < rank || (rk == rank && best >= 0 && k < owner[best])) best = r, rank = rk;
    }
    int k = owner[best];
    store(k);
    at(k) = vslot{};
    owner[best] = NOWORD;
    local[best] = 0;
    return x86::gpd((uint32_t)best);
}

// value: word k as an operand (its register, its constant, or its word).
Operand nemitter::value(int k) {
    const vslot &s = at(k);
    if (s.kind == vREG) return x86::gpd((uint32_t)s.reg);
    if (s.kind == vIMM) return Imm(s.imm);
    return slot(k);
}

// inreg: word k's value in a register that is its own to change (word k is about to be
// written with the result, so its register is taken over).
x86::Gp nemitter::inreg(int k, int keep) {
    vslot &s = at(k);
    if (s.kind == vREG) {
        x86::Gp r = x86::gpd((uint32_t)s.reg);
        owner[s.reg] = NOWORD;
        local[s.reg] = 0;
        s = vslot{};
        return r;
    }
    Operand v = value(k);
    release(k);
    x86::Gp r = take(keep);
    if (v.isImm())
        a.mov(r, v.as<Imm>());
    else
        a.mov(r, v.as<x86::Mem>());
    return r;
}

// put: word k now holds register r's value (or the constant v), not yet written.
void nemitter::put(int k, x86::Gp r) {
    release(k);
    vslot &s = at(k);
    s.kind = vREG, s.reg = (int8_t)r.id(), s.dirty = true;
    owner[r.id()] = k;
    local[r.id()] = 0;
}
void nemitter::putimm(int k, int32_t v) {
    release(k);
    vslot &s = at(k);
    s.kind = vIMM, s.imm = v, s.dirty = true;
}

void nemitter::emitstubs() {
    for (const stub &s : stubs) {
        a.bind(s.l);
        for (const auto &[k, v] : s.writes) {
            if (v.kind == vREG)
                a.mov(slot(k), x86::gpd((uint32_t)v.reg));
            else
                a.mov(slot(k), v.imm);
        }
        if (s.call) {
            for (int r : POOLREGS)
                a.push(x86::gpq((uint32_t)r));
            a.mov(x86::rax, addr(s.call));
            a.call(x86::rax);
            for (int i = (int)std::size(POOLREGS) - 1; i >= 0; i--)
                a.pop(x86::gpq((uint32_t)POOLREGS[i]));
        }
        if (s.back.isValid()) {
            a.jmp(s.back);
            continue;
        }
        if (s.d != 0) a.lea(SP, x86::ptr(SP, 4 * s.d));
        if (s.give != 0) a.add(LEFT, s.give);
        a.mov(x86::eax, s.w);
        a.jmp(exit);
    }
    stubs.clear();
}

// commit: every word written, r12 moved to sp; the next words start with an empty value
// stack.
void nemitter::commit() {
    flush();
    forget();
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

// extent: the end of the block from word from in the case that starts at casefirst (the
// next jump, call, ret, fun or stop), and whether it reads or writes locals.
int nemitter::extent(int from, int casefirst, bool &locals) {
    int x = from;
    while (x < p.caseend[(size_t)casefirst] && (x == from || !p.stops[x])) {
        int o = loaded.op[x++];
        if (o == opget || o == opput || o == opinc || o == opdec) locals = true;
        if (ends(o) || branches(o) || o == opfun) break;
    }
    return x;
}

// block: the guard of the run from word from to the end of its block: the budget for its
// words and the stack's room for its pops and pushes (what the fused forms' guards prove,
// for the whole run), and when it reads or writes locals, that its stack words lie at or
// above fp; a guard that fails leaves before the block's first word. A case's last block
// that goes on into the next case guards that case's first block as well (chain), when
// that block does not go on in turn; the next case's guard is then passed over.
void nemitter::block(int from) {
    b = from;
    bool locals = false;
    e = extent(from, first, locals);
    effect(b, e, bneed, bgrow);
    blocals = locals;
    chain = false;
    int need, grow;
    if (e <= paid) {
        // Guarded by the fun before it: its words lie above fp, fp being sp + 1 after fun.
        effect(b, e, need, grow);
        d = 0;
        vbase = need + 1;
        vs.assign((size_t)need + grow + 3, vslot{});
        for (int &w : owner)
            w = NOWORD;
        for (int &l : local)
            l = 0;
        cc = -1;
        gend = paid;
        return;
    }
    gend = e;
    int o = loaded.op[e - 1];
    if (e == p.caseend[(size_t)first] && !ends(o) && !branches(o) && o != opfun &&
        c + 1 < (int)p.first.size() && p.first[(size_t)c + 1] == e) {
        bool l2 = false;
        int e2 = extent(e, e, l2);
        int o2 = loaded.op[e2 - 1];
        if (o2 != opfun && (e2 < p.caseend[(size_t)e] || ends(o2) || branches(o2))) {
            chain = true, gend = e2, locals = locals || l2;
            inside[(size_t)c + 1] = a.newLabel();
        }
    }
    // A fun's block guards the block after it as well when that block pops nothing below
    // the fun's sp or reads no local.
    if (loaded.op[b] == opfun && e == b + 1 && e < p.caseend[(size_t)first]) {
        bool l2 = false;
        int e2 = extent(e, first, l2), n2, g2;
        effect(e, e2, n2, g2);
        if (!l2 || n2 == 0) gend = paid = e2;
    }
    effect(b, gend, need, grow);
    d = 0;
    vbase = need + 1;
    vs.assign((size_t)need + grow + 3, vslot{});
    for (int &w : owner)
        w = NOWORD;
    for (int &l : local)
        l = 0;
    cc = -1;
    if (b == first) {
        topneed[(size_t)c] = need, topgrow[(size_t)c] = grow, toplocals[(size_t)c] = locals;
        if (!past[(size_t)c].isValid()) past[(size_t)c] = a.newLabel();
    }
    // The stack's room first (a way out that gives nothing back), then the budget: a jump
    // that proves the room itself comes in between (past).
    Label sout = a.newLabel();
    stubs.push_back(stub{sout, 0, b, 0, {}, Label()});
    const int64_t room = (int64_t)loaded.stacktop - loaded.stackbase + 1;
    if (need > room || grow > room) a.jmp(sout);
    if (need > 0 && need <= room) {
        a.mov(x86::rax, addr(loaded.mem + loaded.stackbase + need - 1));
        a.cmp(SP, x86::rax);
        a.jb(sout);
    }
    if (grow > 0 && grow <= room) {
        a.mov(x86::rax, addr(loaded.mem + loaded.stacktop - grow));
        a.cmp(SP, x86::rax);
        a.ja(sout);
    }
    if (locals) {
        a.lea(x86::rax, x86::ptr(SP, 4 * (1 - need)));
        a.cmp(x86::rax, FP);
        a.jb(sout);
    }
    if (b == first) a.bind(past[(size_t)c]);
    Label out = stopat(b);
    a.sub(LEFT, gend - b);
    a.jl(out);
}

// roomproved: whether the guard of this block (the words it pops and pushes, and whether
// they lie at or above fp) proves what case t's first guard checks of the stack, sp having
// moved by moved words since the block's start (no fun, call or ret in between).
bool nemitter::roomproved(int t, int moved) {
    if (!past[(size_t)t].isValid()) return false;
    int need = topneed[(size_t)t], grow = topgrow[(size_t)t];
    const int64_t room = (int64_t)loaded.stacktop - loaded.stackbase + 1;
    if (need > room || grow > room) return false;
    if (need > 0 && !(bneed > 0 && need - moved <= bneed)) return false;
    if (grow > 0 && !(bgrow > 0 && grow + moved <= bgrow)) return false;
    if (toplocals[(size_t)t] && !(blocals && need - moved <= bneed)) return false;
    return true;
}

void nemitter::emitcase(int number) {
    c = number;
    first = p.first[(size_t)number];
    paid = 0;
    // A case the one before goes into past its guard: the guard out of line, so that the
    // way in from the case before is a plain fall.
    const bool into = inside[(size_t)number].isValid();
    if (into) a.section(cold);
    a.bind(caselabel[(size_t)first]);
    int w = first;
    for (bool firstblock = true;; firstblock = false) {
        block(w);
        if (firstblock && into) {
            a.jmp(inside[(size_t)number]);
            a.section(a.code()->textSection());
            a.bind(inside[(size_t)number]);
        }
        for (w = b; w < e; w++)
            word1(w);
        int last = loaded.op[e - 1];
        if (ends(last)) break;
        if ((branches(last) || last == opfun) && e < p.caseend[(size_t)first]) {
            w = e;
            continue; // the jump not taken: the next block of this case
        }
        commit();
        if (chain)
            ; // falls into the next case past its guard
        else if (!(number + 1 < (int)p.first.size() && p.first[(size_t)number + 1] == e))
            jump(e);
        break;
    }
}

static x86::CondCode condof(int o) {
    return o == opeq   ? x86::CondCode::kEqual
           : o == opne ? x86::CondCode::kNotEqual
           : o == oplt ? x86::CondCode::kSignedLT
           : o == ople ? x86::CondCode::kSignedLE
           : o == opge ? x86::CondCode::kSignedGE
                       : x86::CondCode::kSignedGT;
}

// compare: the comparison at w, 1 or 0 in place of its operands; the flags stay as the
// comparison left them, for a jt or jf after it (cc).
void nemitter::compare(int w) {
    x86::CondCode k = condof(loaded.op[w]);
    Operand x = value(d - 1), y = value(d);
    int keep = at(d).kind == vREG ? at(d).reg : -1;
    int keep2 = at(d - 1).kind == vREG ? at(d - 1).reg : -1;
    x86::Gp r = at(d - 1).kind == vREG ? x86::gpd((uint32_t)at(d - 1).reg) : take(keep, keep2);
    if (x.isReg() && y.isReg())
        a.cmp(x.as<x86::Gp>(), y.as<x86::Gp>());
    else if (x.isReg() && y.isMem())
        a.cmp(x.as<x86::Gp>(), y.as<x86::Mem>());
    else if (x.isReg())
        a.cmp(x.as<x86::Gp>(), y.as<Imm>());
    else if (x.isMem() && y.isReg())
        a.cmp(x.as<x86::Mem>(), y.as<x86::Gp>());
    else if (x.isMem() && y.isImm())
        a.cmp(x.as<x86::Mem>(), y.as<Imm>());
    else if (x.isImm() && y.isReg()) {
        a.cmp(y.as<x86::Gp>(), x.as<Imm>());
        k = x86::reverseCond(k);
    } else if (x.isImm() && y.isMem()) {
        a.cmp(y.as<x86::Mem>(), x.as<Imm>());
        k = x86::reverseCond(k);
    } else { // both words in memory
        a.mov(x86::eax, x.as<x86::Mem>());
        a.cmp(x86::eax, y.as<x86::Mem>());
    }
    a.set(k, x86::al);
    a.movzx(r, x86::al);
    d--;
    put(d, r);
    cc = (int)k;
}

// arith: add, sub, mul, and, or, xor of the two top words, or their constant.
void nemitter::arith(int o) {
    const vslot x = at(d - 1), y = at(d);
    if (x.kind == vIMM && y.kind == vIMM) {
        uint32_t u = (uint32_t)x.imm, v = (uint32_t)y.imm, r = 0;
        if (o == opadd) r = u + v;
        if (o == opsub) r = u - v;
        if (o == opmul) r = u * v;
        if (o == opand) r = u & v;
        if (o == opor) r = u | v;
        if (o == opxor) r = u ^ v;
        d--;
        putimm(d, (int32_t)r);
        return;
    }
    x86::Gp r = inreg(d - 1, y.kind == vREG ? y.reg : -1);
    Operand v = value(d);
    auto op = [&](auto &&f) {
        if (v.isReg())
            f(r, v.as<x86::Gp>());
        else if (v.isImm())
            f(r, v.as<Imm>());
        else
            f(r, v.as<x86::Mem>());
    };
    if (o == opadd) op([&](auto x, auto y) { a.add(x, y); });
    if (o == opsub) op([&](auto x, auto y) { a.sub(x, y); });
    if (o == opand) op([&](auto x, auto y) { a.and_(x, y); });
    if (o == opor) op([&](auto x, auto y) { a.or_(x, y); });
    if (o == opxor) op([&](auto x, auto y) { a.xor_(x, y); });
    if (o == opmul) {
        if (v.isImm())
            a.imul(r, r, v.as<Imm>());
        else if (v.isReg())
            a.imul(r, v.as<x86::Gp>());
        else
            a.imul(r, v.as<x86::Mem>());
    }
    d--;
    put(d, r);
}

// address: rax = the exact sum of the base word k and the index word k + 1, and out before
// word w when it lies outside memory.
void nemitter::address(int k, int w) {
    const vslot x = at(k), y = at(k + 1);
    if (x.kind == vIMM && y.kind == vIMM) {
        int64_t sum = (int64_t)x.imm + y.imm;
        if (sum < 0 || sum >= loaded.memsize) a.jmp(stopat(w));
        a.mov(x86::rax, sum);
        return;
    }
    auto widen = [&](x86::Gp to, int j) {
        Operand v = value(j);
        if (v.isReg())
            a.movsxd(to, v.as<x86::Gp>());
        else if (v.isImm())
            a.mov(to, (int64_t)v.as<Imm>().valueAs<int32_t>());
        else
            a.movsxd(to, v.as<x86::Mem>());
    };
    if (y.kind == vIMM) {
        widen(x86::rax, k);
        a.add(x86::rax, y.imm);
    } else if (x.kind == vIMM) {
        widen(x86::rax, k + 1);
        a.add(x86::rax, x.imm);
    } else {
        widen(x86::rax, k);
        widen(x86::rcx, k + 1);
        a.add(x86::rax, x86::rcx);
    }
    a.cmp(x86::rax, loaded.memsize);
    a.jae(stopat(w));
}

// inmemory: a read at rax may find a stack word that a register holds: the words are
// written first, out of line, when rax lies in the stack.
void nemitter::inmemory() {
    std::vector<std::pair<int, vslot>> writes = dirty();
    if (writes.empty()) return;
    stub s{a.newLabel(), 0, 0, 0, writes, a.newLabel()};
    a.cmp(x86::rax, loaded.stackbase);
    a.jae(s.l);
    a.bind(s.back);
    stubs.push_back(s);
}

// service: a call of the function f of this build; every register of the pool is given up.
void nemitter::service(const void *f) {
    a.mov(x86::rax, addr(f));
    a.call(x86::rax);
}

void nemitter::word1(int w) {
    int o = loaded.op[w];
    int32_t v = loaded.arg[w];
    int flags = cc;
    cc = -1;
    // A data address a: its word, as an operand (rcx holds it when 4a passes 32 bits).
    auto data = [&](int32_t at) {
        if ((int64_t)4 * at <= INT32_MAX) return x86::dword_ptr(M, 4 * at);
        a.mov(x86::rcx, addr(loaded.mem + at));
        return x86::dword_ptr(x86::rcx);
    };
    // stack: whether data address a may be a word of the stack.
    auto stack = [&](int32_t at) { return at >= loaded.stackbase && at <= loaded.stacktop; };
    switch ((opcode)o) {
    case opadd:
    case opsub:
    case opmul:
    case opand:
    case opor:
    case opxor: arith(o); break;
    case opeq:
    case opne:
    case oplt:
    case ople:
    case opge:
    case opgt: compare(w); break;
    case opdiv:
    case opmod: {
        // y 0 fails; y -1 wraps (x / -1 is 0 - x, x mod -1 is 0), which idiv traps on.
        const vslot x = at(d - 1), y = at(d);
        if (y.kind == vIMM && y.imm == 0) {
            a.jmp(stopat(w));
            d--;
            putimm(d, 0); // not reached
            break;
        }
        if (y.kind == vIMM && y.imm == -1) {
            if (x.kind == vIMM) {
                d--;
                putimm(d, o == opdiv ? (int32_t)(0u - (uint32_t)x.imm) : 0);
                break;
            }
            x86::Gp r = inreg(d - 1);
            if (o == opdiv)
                a.neg(r);
            else
                a.xor_(r, r);
            d--;
            put(d, r);
            break;
        }
        if (y.kind == vIMM && x.kind == vIMM) {
            d--;
            putimm(d, o == opdiv ? x.imm / y.imm : x.imm % y.imm);
            break;
        }
        Operand yv = value(d), xv = value(d - 1);
        Label minus, done;
        if (yv.isImm()) {
            a.mov(x86::ecx, yv.as<Imm>());
        } else {
            minus = a.newLabel(), done = a.newLabel();
            if (yv.isReg())
                a.mov(x86::ecx, yv.as<x86::Gp>());
            else
                a.mov(x86::ecx, yv.as<x86::Mem>());
            a.test(x86::ecx, x86::ecx);
            a.jz(stopat(w));
        }
        if (xv.isReg())
            a.mov(x86::eax, xv.as<x86::Gp>());
        else if (xv.isImm())
            a.mov(x86::eax, xv.as<Imm>());
        else
            a.mov(x86::eax, xv.as<x86::Mem>());
        if (!yv.isImm()) {
            a.cmp(x86::ecx, -1);
            a.je(minus);
        }
        a.cdq();
        a.idiv(x86::ecx);
        if (o == opmod) a.mov(x86::eax, x86::edx);
        if (!yv.isImm()) {
            a.jmp(done);
            a.bind(minus);
            if (o == opdiv)
                a.neg(x86::eax);
            else
                a.xor_(x86::eax, x86::eax);
            a.bind(done);
        }
        release(d - 1);
        x86::Gp r = take(y.kind == vREG ? y.reg : -1);
        a.mov(r, x86::eax);
        d--;
        put(d, r);
        break;
    }
    case opnot: {
        const vslot x = at(d);
        if (x.kind == vIMM) {
            putimm(d, x.imm == 0);
            break;
        }
        Operand xv = value(d);
        x86::Gp r = x.kind == vREG ? x86::gpd((uint32_t)x.reg) : take();
        if (xv.isReg())
            a.test(xv.as<x86::Gp>(), xv.as<x86::Gp>());
        else
            a.cmp(xv.as<x86::Mem>(), 0);
        a.sete(x86::al);
        a.movzx(r, x86::al);
        if (x.kind != vREG) put(d, r);
        at(d).dirty = true;
        local[r.id()] = 0;
        break;
    }
    case opldx: {
        address(d - 1, w);
        inmemory();
        release(d - 1);
        x86::Gp r = take(at(d).kind == vREG ? at(d).reg : -1);
        a.mov(r, x86::dword_ptr(M, x86::rax, 2));
        d--;
        put(d, r);
        break;
    }
    case opstx: {
        // Every word written first: the store may land on any of them, popped ones too.
        address(d - 2, w);
        flush();
        Operand y = value(d);
        if (y.isReg())
            a.mov(x86::dword_ptr(M, x86::rax, 2), y.as<x86::Gp>());
        else if (y.isImm())
            a.mov(x86::dword_ptr(M, x86::rax, 2), y.as<Imm>());
        else {
            a.mov(x86::ecx, y.as<x86::Mem>());
            a.mov(x86::dword_ptr(M, x86::rax, 2), x86::ecx);
        }
        forget();
        d -= 3;
        break;
    }
    case opget: {
        // From the register that holds the local (taken over when no word has it), or read.
        int held = cached(v);
        release(d + 1);
        if (held >= 0 && owner[held] == NOWORD) {
            d++;
            put(d, x86::gpd((uint32_t)held));
            local[held] = v;
            break;
        }
        x86::Gp r = take(held);
        if (held >= 0)
            a.mov(r, x86::gpd((uint32_t)held));
        else
            a.mov(r, x86::dword_ptr(FP, -4 * v));
        d++;
        put(d, r);
        local[r.id()] = v;
        break;
    }
    case opput: {
        Operand y = value(d);
        if (y.isReg())
            a.mov(x86::dword_ptr(FP, -4 * v), y.as<x86::Gp>());
        else if (y.isImm())
            a.mov(x86::dword_ptr(FP, -4 * v), y.as<Imm>());
        else {
            a.mov(x86::eax, y.as<x86::Mem>());
            a.mov(x86::dword_ptr(FP, -4 * v), x86::eax);
        }
        written(v, y.isReg() ? (int)y.as<x86::Gp>().id() : -1);
        d--;
        break;
    }
    case opinc:
    case opdec: {
        // From the register that holds the local, into one for the words after it; else in
        // memory alone.
        int held = cached(v);
        if (held < 0) {
            a.add(x86::dword_ptr(FP, -4 * v), o == opinc ? 1 : -1);
            break;
        }
        x86::Gp r = take();
        a.lea(r, x86::ptr(x86::gpq((uint32_t)held), o == opinc ? 1 : -1));
        a.mov(x86::dword_ptr(FP, -4 * v), r);
        written(v, (int)r.id());
        break;
    }
    case opref: {
        // fp's word number less the offset.
        release(d + 1);
        x86::Gp r = take();
        a.mov(r.r64(), FP);
        a.sub(r.r64(), M);
        a.sar(r.r64(), 2);
        a.sub(r, v);
        d++;
        put(d, r);
        break;
    }
    case opld: {
        if (stack(v)) flush();
        release(d + 1);
        x86::Gp r = take();
        a.mov(r, data(v));
        d++;
        put(d, r);
        break;
    }
    case opst: {
        Operand y = value(d);
        if (stack(v)) flush();
        x86::Gp t = x86::eax;
        if (y.isReg())
            t = y.as<x86::Gp>();
        else if (y.isImm())
            a.mov(t, y.as<Imm>());
        else
            a.mov(t, y.as<x86::Mem>());
        a.mov(data(v), t);
        if (stack(v)) forget();
        d--;
        break;
    }
    case oplit:
        d++;
        putimm(d, v);
        break;
    case opjmp:
        commit();
        jump(w + v);
        break;
    case opjt:
    case opjf: {
        // The condition in the flags: the comparison's just before, or a test of the word;
        // the words written and r12 moved leave them as they are.
        x86::CondCode k;
        const vslot x = at(d);
        bool known = false, taken = false;
        if (flags >= 0) {
            k = (x86::CondCode)flags;
        } else if (x.kind == vIMM) {
            known = true, taken = x.imm != 0;
            k = x86::CondCode::kNotZero;
        } else {
            Operand xv = value(d);
            if (xv.isReg())
                a.test(xv.as<x86::Gp>(), xv.as<x86::Gp>());
            else
                a.cmp(xv.as<x86::Mem>(), 0);
            k = x86::CondCode::kNotZero;
        }
        if (o == opjf) k = x86::negateCond(k), taken = known && !taken;
        d--;
        int moved = d;
        commit();
        int to = w + v;
        Label there;
        if (to >= 1 && to <= p.n && p.caseof[(size_t)to] >= 0) {
            there = caselabel[(size_t)to];
            // A case already entered (a loop's back edge) whose room this block's guard
            // proves: its guard is passed over but for the budget.
            int t = p.caseof[(size_t)to];
            if (t <= c && roomproved(t, moved)) there = past[(size_t)t];
        } else { // out to the checked path at the target
            there = a.newLabel();
            stubs.push_back(stub{there, 0, to, 0, {}, Label()});
        }
        if (!known)
            a.j(k, there);
        else if (taken)
            a.jmp(there);
        break;
    }
    case opcall:
        // To a case: an x86 call, fp pushed before it (16 bytes); its ret comes back to the next
        // word's case, which follows the call in the code (or leaves when none starts there). Every
        // call the code makes and does not leave at is one (nstate).
        commit();
        PUSHCALL(w);
        if (v >= 1 && v <= p.n && p.caseof[(size_t)v] >= 0) {
            a.push(FP);
            a.call(caselabel[(size_t)v]);
            a.pop(FP);
            if (!(c + 1 < (int)p.first.size() && p.first[(size_t)c + 1] == w + 1)) jump(w + 1);
        } else {
            jump(v);
        }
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
    case opret:
        commit();
        POPCALL(w);
        break;
    case opsys: {
        if (v == svcPRINTCHAR) {
            // Into the output buffer here; when it is full, flushed out of line, the pool's
            // registers kept (6 pushes keep rsp aligned for the call).
            Operand y = value(d);
            Label full = a.newLabel(), back = a.newLabel();
            a.mov(x86::rcx, addr(&out));
            a.cmp(x86::dword_ptr(x86::rcx, (int32_t)offsetof(outputbuffer, n)),
                  (int)sizeof out.bytes);
            a.je(full);
            a.bind(back);
            a.mov(x86::rcx, addr(&out));
            a.movsxd(x86::rax, x86::dword_ptr(x86::rcx, (int32_t)offsetof(outputbuffer, n)));
            x86::Mem at =
                x86::byte_ptr(x86::rcx, x86::rax, 0, (int32_t)offsetof(outputbuffer, bytes));
            if (y.isReg())
                a.mov(at, y.as<x86::Gp>().r8());
            else if (y.isImm())
                a.mov(at, (int)(uint8_t)y.as<Imm>().valueAs<int32_t>());
            else {
                a.mov(x86::edx, y.as<x86::Mem>());
                a.mov(at, x86::dl);
            }
            a.inc(x86::eax);
            a.mov(x86::dword_ptr(x86::rcx, (int32_t)offsetof(outputbuffer, n)), x86::eax);
            stub s{full, 0, 0, 0, {}, back};
            s.call = (const void *)&flushout;
            stubs.push_back(s);
            d--;
            break;
        }
        // A service sees memory and changes the pool's registers: every word written first.
        flush();
        Operand y = value(d);
        forget();
        switch (v) {
        case svcPRINTNUM:
        case svcPRINTCHAR:
        case svcPRINTSTR:
            if (y.isReg())
                a.mov(x86::edi, y.as<x86::Gp>());
            else if (y.isImm())
                a.mov(x86::edi, y.as<Imm>());
            else
                a.mov(x86::edi, y.as<x86::Mem>());
            if (v == svcPRINTSTR) {
                // One that leaves memory prints nothing here: the checked path prints what
                // it can and fails.
                service((void *)&nputstr);
                a.test(x86::eax, x86::eax);
                a.jz(stopat(w));
            } else {
                service((void *)(v == svcPRINTNUM ? &nputnum : &nputch));
            }
            d--;
            break;
        case svcREADNUM:
        case svcREADBYTE: {
            service((void *)(v == svcREADNUM ? &nreadint : &nreadbyte));
            x86::Gp r = take();
            a.mov(r, x86::eax);
            d++;
            put(d, r);
            break;
        }
        }
        break;
    }
    case oparray:
    case opcallsym: break; // stops: never translated (nativeknows)
    }
}

// PUSHCALL: the call at w, as the checked path's PUSHCALL in the pool of one process: record
// csp + 1, its next the record of the call before.
void nemitter::PUSHCALL(int w) {
    a.cmp(CSP, STATE(limit)); // CALL_MAX, or the x86 calls' bound
    a.jae(stopat(w));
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
    // A call the code made returns by ret, where the caller's fp comes off the thread's
    // stack (as the record has it); the others by the dispatch on pc, fp from the record.
    Label other = a.newLabel();
    a.cmp(x86::ecx, STATE(entrycsp));
    a.jbe(other);
    a.ret();
    a.bind(other);
    a.movsxd(x86::rdi, REC(x86::rdx, fp));
    a.lea(FP, x86::ptr(M, x86::rdi, 2));
    a.mov(STATE(entrycsp), CSP); // the calls the code makes from here on are above it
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
    // Calls the code may make before it leaves: up to CALL_MAX, or NATIVE_FRAMES more.
    a.mov(STATE(entrycsp), CSP);
    a.lea(x86::edx, x86::ptr(CSP.r64(), NATIVE_FRAMES));
    a.mov(x86::r8d, CALL_MAX);
    a.cmp(x86::edx, x86::r8d);
    a.cmova(x86::edx, x86::r8d);
    a.mov(STATE(limit), x86::edx);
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
