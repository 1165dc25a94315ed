// The page's translator's code of each word (emitter::word1), what it translates
// (wasmknows), and the services the code calls.
#include "stackvm/wasmemit.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"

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

bool wasmknows(int o, int32_t v) {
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
    // The services that neither end nor start a process.
    case opsys:
        return v == svcPRINTNUM || v == svcPRINTCHAR || v == svcPRINTSTR || v == svcREADNUM ||
               v == svcREADBYTE;
    case oparray:
    case opcallsym: return false;
    }
    return false; // no instruction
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
    switch ((opcode)o) {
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
        byte(wTI32);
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
        sleb(loaded.memsize);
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
        PUSHCALL(w);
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
            uleb(wMEMFILL);
            byte(0);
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
    case opret:
        POPCALL(w);
        br(wBR, top + level);
        break;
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
            byte(wVOID);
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
    case oparray:
    case opcallsym: break; // stops: never translated (wasmknows)
    }
}
