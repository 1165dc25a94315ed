// Each instruction's meaning, written once: a step over the machine loop's registers
// (stackvm/loop.h), S_NAME(C) for the instruction NAME of codegen/instructions.def.
//
// The registers: pc is the word's address; sp points at the top word of the stack, fp at
// the frame's base, base and top at the stack's first and last word, m at word 0 of
// memory; csp counts the active calls and ctop is the innermost one's record. x, y, t and
// lp are scratch. A step reads its argument from the word at pc and leaves pc at the next
// word or the jump target; a failing check jumps to the error's label in the loop with pc
// still at the failing word.
//
// C, the checks: CHECK for a word run by its own handler, which checks everything; PROVEN
// for a word inside a fused form, whose guard proved the stack checks (NEED, ROOM) and whose
// load proved the frame offsets (LOCAL), a fun's count of words (FUNLOW) and most of a ret's
// offset (RETSP). The checks of data (an indexed address, a divisor, a string's end) and of
// a return address are made in either case. A jump's or call's target and a ld's or st's
// address are known at load: a word whose target lies outside the code, or whose address
// outside memory, gets a handler of its own that reports it (the FAR steps at the end), so
// the steps below check neither.
#pragma once

#include "codegen/target.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"

// NEED(C, k): k words on the stack to pop. ROOM(C): room to push one more.
#define NEED(C, k) NEED_##C(k)
#define NEED_CHECK(k)                                                                              \
    if (sp - (k) + 1 < base) [[unlikely]]                                                          \
        goto underflow;
#define NEED_PROVEN(k)
#define ROOM(C) ROOM_##C
#define ROOM_CHECK                                                                                 \
    if (sp >= top) [[unlikely]]                                                                    \
        goto overflow;
#define ROOM_PROVEN

// LOCAL(C): lp at the local that the word at pc names, fp - o for its frame offset o, which
// must lie in memory. The load proved 1 <= o <= stackbase for a fused form's words, and fp
// never leaves the stack, so fp - o is in memory; their offset is ready negated.
#define LOCAL(C) LOCAL_##C
#define LOCAL_CHECK                                                                                \
    t = (fp - m) - (int64_t)loaded.arg[pc];                                                        \
    if ((uint64_t)t >= (uint64_t)loaded.memsize) [[unlikely]]                                      \
        goto badmem;                                                                               \
    lp = m + t;
#define LOCAL_PROVEN lp = fp + loaded.negoff[pc];

// FUNLOW(C): a fun's x = k - 1 new words must not take sp below base - 1 (k >= 1 in a form).
#define FUNLOW(C) FUNLOW_##C
#define FUNLOW_CHECK                                                                               \
    if (x < base - 1 - sp) [[unlikely]]                                                            \
        goto underflow;
#define FUNLOW_PROVEN

// RETSP(C): a ret's new sp, fp - n, must lie from base - 1 up to top, and below top if it
// returns a value. In a form only the lower bound is left: fp <= top + 1, and fp <= sp <= top
// when a value is returned.
#define RETSP(C) RETSP_##C
#define RETSP_CHECK                                                                                \
    t = (fp - base) - (int64_t)loaded.arg[pc];                                                     \
    if (t < -1) [[unlikely]]                                                                       \
        goto underflow;                                                                            \
    if (t + value > top - base) [[unlikely]]                                                       \
        goto overflow;                                                                             \
    sp = base + t;
#define RETSP_PROVEN                                                                               \
    lp = fp + loaded.negoff[pc];                                                                   \
    if (lp < base - 1) [[unlikely]]                                                                \
        goto underflow;                                                                            \
    sp = lp;

// Checked in either case: a data address, a return address (reported at the `ret`).
#define MEMCHECK(addr)                                                                             \
    if ((uint64_t)(addr) >= (uint64_t)loaded.memsize) [[unlikely]]                                 \
        goto badmem;
#define CODECHECK(target)                                                                          \
    if ((uint32_t)((target)-1) >= (uint32_t)loaded.ncode) [[unlikely]] {                           \
        t = (target);                                                                              \
        goto badcode;                                                                              \
    }

// Two operands: the right one y on top, the left one x below; the result replaces them.
// Arithmetic wraps around in 32 bits.
#define BINARY(C, expr)                                                                            \
    NEED(C, 2);                                                                                    \
    y = *sp--;                                                                                     \
    x = *sp;                                                                                       \
    *sp = (expr);                                                                                  \
    pc++;

#define S_add(C) BINARY(C, (int32_t)((uint32_t)x + (uint32_t)y))
#define S_sub(C) BINARY(C, (int32_t)((uint32_t)x - (uint32_t)y))
#define S_mul(C) BINARY(C, (int32_t)((uint32_t)x * (uint32_t)y))
#define S_and(C) BINARY(C, x &y)
#define S_or(C) BINARY(C, x | y)
#define S_xor(C) BINARY(C, x ^ y)
#define S_eq(C) BINARY(C, x == y)
#define S_ne(C) BINARY(C, x != y)
#define S_lt(C) BINARY(C, x < y)
#define S_le(C) BINARY(C, x <= y)
#define S_ge(C) BINARY(C, x >= y)
#define S_gt(C) BINARY(C, x > y)
// INT_MIN / -1 overflows in C++; the machine wraps it to INT_MIN, and INT_MIN mod -1 is 0.
#define S_div(C)                                                                                   \
    NEED(C, 2);                                                                                    \
    if (*sp == 0) [[unlikely]]                                                                     \
        goto divzero;                                                                              \
    BINARY(C, y == -1 ? (int32_t)(0u - (uint32_t)x) : x / y)
#define S_mod(C)                                                                                   \
    NEED(C, 2);                                                                                    \
    if (*sp == 0) [[unlikely]]                                                                     \
        goto divzero;                                                                              \
    BINARY(C, y == -1 ? 0 : x % y)
#define S_not(C)                                                                                   \
    NEED(C, 1);                                                                                    \
    *sp = *sp == 0;                                                                                \
    pc++;

// Indexing: the base below the index, the address their exact (unwrapped) sum.
#define S_ldx(C)                                                                                   \
    NEED(C, 2);                                                                                    \
    t = (int64_t)sp[-1] + sp[0];                                                                   \
    MEMCHECK(t);                                                                                   \
    *--sp = m[t];                                                                                  \
    pc++;
#define S_stx(C)                                                                                   \
    NEED(C, 3);                                                                                    \
    t = (int64_t)sp[-2] + sp[-1];                                                                  \
    MEMCHECK(t);                                                                                   \
    m[t] = *sp;                                                                                    \
    sp -= 3;                                                                                       \
    pc++;

// Locals: frame offset o names the word fp - o.
#define S_get(C)                                                                                   \
    LOCAL(C);                                                                                      \
    ROOM(C);                                                                                       \
    *++sp = *lp;                                                                                   \
    pc++;
#define S_put(C)                                                                                   \
    NEED(C, 1);                                                                                    \
    LOCAL(C);                                                                                      \
    *lp = *sp--;                                                                                   \
    pc++;
#define S_inc(C)                                                                                   \
    LOCAL(C);                                                                                      \
    *lp = (int32_t)((uint32_t)*lp + 1);                                                            \
    pc++;
#define S_dec(C)                                                                                   \
    LOCAL(C);                                                                                      \
    *lp = (int32_t)((uint32_t)*lp - 1);                                                            \
    pc++;
#define S_ref(C)                                                                                   \
    ROOM(C);                                                                                       \
    *++sp = (int32_t)((fp - m) - loaded.arg[pc]);                                                  \
    pc++;

// Globals: the data address a, inside memory (S_ldout and S_stout report the others).
#define S_ld(C)                                                                                    \
    ROOM(C);                                                                                       \
    *++sp = m[loaded.arg[pc]];                                                                     \
    pc++;
#define S_st(C)                                                                                    \
    NEED(C, 1);                                                                                    \
    m[loaded.arg[pc]] = *sp--;                                                                     \
    pc++;
#define S_lit(C)                                                                                   \
    ROOM(C);                                                                                       \
    *++sp = loaded.arg[pc];                                                                        \
    pc++;

// Jumps by the distance d to a target inside the code (S_jmpfar and the like report the
// others).
#define S_jmp(C) pc += loaded.arg[pc];
#define S_jt(C)                                                                                    \
    NEED(C, 1);                                                                                    \
    if (*sp-- != 0)                                                                                \
        pc += loaded.arg[pc];                                                                      \
    else                                                                                           \
        pc++;
#define S_jf(C)                                                                                    \
    NEED(C, 1);                                                                                    \
    if (*sp-- == 0)                                                                                \
        pc += loaded.arg[pc];                                                                      \
    else                                                                                           \
        pc++;

// A call records the return address and the caller's fp (PUSHCALL), a ret takes them back
// (POPCALL): in the pool of call records on the checked path, whose processes each keep a
// chain of them, and on the plain stack of the fast path, which runs process 0 alone.
#define S_call(C)                                                                                  \
    PUSHCALL;                                                                                      \
    pc = loaded.arg[pc];
#define PUSHCALL                                                                                   \
    if constexpr (CHECKED) {                                                                       \
        if (calls.active == CALL_MAX) [[unlikely]] {                                               \
            msg = "call stack overflow";                                                           \
            goto fail;                                                                             \
        }                                                                                          \
        int r = calls.free != 0 ? calls.free : ++calls.high;                                       \
        if (calls.free != 0) calls.free = calls.rec[r].next;                                       \
        calls.rec[r].ret = (int32_t)pc + 1;                                                        \
        calls.rec[r].fp = (int32_t)(fp - m);                                                       \
        calls.rec[r].id = ++calls.serial;                                                          \
        calls.rec[r].next = ctop;                                                                  \
        ctop = r;                                                                                  \
        csp++;                                                                                     \
        calls.active++;                                                                            \
    } else {                                                                                       \
        if (csp == CALL_MAX) [[unlikely]] {                                                        \
            msg = "call stack overflow";                                                           \
            goto fail;                                                                             \
        }                                                                                          \
        plainret[csp] = (int32_t)pc + 1;                                                           \
        plainfp[csp++] = fp;                                                                       \
    }
// The words above sp become the callee's locals that are not parameters, all zero.
#define S_fun(C)                                                                                   \
    x = loaded.arg[pc] - 1;                                                                        \
    if (x > top - sp) [[unlikely]]                                                                 \
        goto overflow;                                                                             \
    FUNLOW(C);                                                                                     \
    for (int i = 1; i <= x; i++)                                                                   \
        sp[i] = 0;                                                                                 \
    sp += x;                                                                                       \
    fp = sp + 1;                                                                                   \
    pc++;
// A word above the locals is the function's value; a procedure leaves none.
#define S_ret(C)                                                                                   \
    {                                                                                              \
        bool value = sp >= fp;                                                                     \
        x = value ? *sp : 0;                                                                       \
        RETSP(C);                                                                                  \
        if (value) *++sp = x;                                                                      \
        if (csp == 0) [[unlikely]] {                                                               \
            msg = "return without a call";                                                         \
            goto fail;                                                                             \
        }                                                                                          \
        csp--;                                                                                     \
        POPCALL;                                                                                   \
    }
#define POPCALL                                                                                    \
    if constexpr (CHECKED) {                                                                       \
        int r = ctop;                                                                              \
        ctop = calls.rec[r].next;                                                                  \
        calls.rec[r].next = calls.free;                                                            \
        calls.free = r;                                                                            \
        calls.active--;                                                                            \
        fp = m + calls.rec[r].fp;                                                                  \
        CODECHECK(calls.rec[r].ret);                                                               \
        pc = calls.rec[r].ret;                                                                     \
    } else {                                                                                       \
        fp = plainfp[csp];                                                                         \
        CODECHECK(plainret[csp]);                                                                  \
        pc = plainret[csp];                                                                        \
    }

// The services of `sys` k (codegen/target.h). Those that print are also steps of their own,
// S_sys1, S_sys2 and S_sys6, for the fused forms that name them.
#define SVC_PRINTNUM(C)                                                                            \
    NEED(C, 1);                                                                                    \
    putnum(*sp--);
#define SVC_PRINTCHAR(C)                                                                           \
    NEED(C, 1);                                                                                    \
    putch(*sp-- & 255);
#define SVC_PRINTSTR(C)                                                                            \
    NEED(C, 1);                                                                                    \
    if (!putstr(*sp--)) [[unlikely]]                                                               \
        goto badmem;
#define S_sys1(C)                                                                                  \
    SVC_PRINTNUM(C);                                                                               \
    pc++;
#define S_sys2(C)                                                                                  \
    SVC_PRINTCHAR(C);                                                                              \
    pc++;
#define S_sys6(C)                                                                                  \
    SVC_PRINTSTR(C);                                                                               \
    pc++;
// Ending and starting processes belong to the checked path: only code that holds a `sys`
// 14 word can start processes, and such code always runs there. A process's end gives the
// turn to the next (SWITCHTO, in the loop); the program ends once every process has ended.
// With the trace on, output is written at once, in step with the trace lines.
#define S_sys(C)                                                                                   \
    switch (loaded.arg[pc]) {                                                                      \
    case svcPRINTNUM: SVC_PRINTNUM(C); break;                                                      \
    case svcPRINTCHAR: SVC_PRINTCHAR(C); break;                                                    \
    case svcREADNUM:                                                                               \
        ROOM(C);                                                                                   \
        *++sp = readint();                                                                         \
        break;                                                                                     \
    case svcREADBYTE:                                                                              \
        ROOM(C);                                                                                   \
        *++sp = readbyte();                                                                        \
        break;                                                                                     \
    case svcPRINTSTR: SVC_PRINTSTR(C); break;                                                      \
    case svcEND:                                                                                   \
        if constexpr (CHECKED) {                                                                   \
            SAVE;                                                                                  \
            endproc(procs.running);                                                                \
            if (procs.nlive > 0) {                                                                 \
                SWITCHTO(pickturn(procs.running));                                                 \
                goto fetch;                                                                        \
            }                                                                                      \
        }                                                                                          \
        flushout();                                                                                \
        return rsENDED;                                                                            \
    case svcSTART:                                                                                 \
        if constexpr (CHECKED) {                                                                   \
            NEED(C, 1);                                                                            \
            CODECHECK(*sp);                                                                        \
            if (startproc(*sp, csp, ctop, (int)(fp - m)) == 0) {                                   \
                msg = "too many processes";                                                        \
                goto fail;                                                                         \
            }                                                                                      \
            sp--;                                                                                  \
            break;                                                                                 \
        }                                                                                          \
        goto unknown;                                                                              \
    case svcYIELD:                                                                                 \
        if constexpr (CHECKED) procs.turnend = true; /* alone, it only starts a new turn */        \
        break;                                                                                     \
    case svcSELF:                                                                                  \
        ROOM(C);                                                                                   \
        *++sp = (int32_t)procs.row[procs.running].number;                                          \
        break;                                                                                     \
    default:                                                                                       \
    unknown:                                                                                       \
        snprintf(msgbuf, sizeof msgbuf, "unknown service %d", (int)loaded.arg[pc]);                \
        msg = msgbuf;                                                                              \
        goto fail;                                                                                 \
    }                                                                                              \
    if (CHECKED && options.tracing) flushout();                                                    \
    pc++;

// FAR steps: the words whose target or address the load found outside the code or memory.
// Each fails as its instruction would, after the checks that come first.
#define S_jmpfar(C)                                                                                \
    t = (int64_t)pc + loaded.arg[pc];                                                              \
    goto badcode;
#define S_jtfar(C)                                                                                 \
    NEED(C, 1);                                                                                    \
    if (*sp-- != 0) {                                                                              \
        t = (int64_t)pc + loaded.arg[pc];                                                          \
        goto badcode;                                                                              \
    }                                                                                              \
    pc++;
#define S_jffar(C)                                                                                 \
    NEED(C, 1);                                                                                    \
    if (*sp-- == 0) {                                                                              \
        t = (int64_t)pc + loaded.arg[pc];                                                          \
        goto badcode;                                                                              \
    }                                                                                              \
    pc++;
#define S_callfar(C)                                                                               \
    if (loaded.arg[pc] == 0 && pc == 1) {                                                          \
        msg = "no main function";                                                                  \
        goto fail;                                                                                 \
    }                                                                                              \
    t = loaded.arg[pc];                                                                            \
    goto badcode;
#define S_ldout(C)                                                                                 \
    ROOM(C);                                                                                       \
    goto badmem;
#define S_stout(C)                                                                                 \
    NEED(C, 1);                                                                                    \
    goto badmem;
// An opcode that the machine does not run.
#define S_ill(C)                                                                                   \
    msg = "illegal instruction";                                                                   \
    goto fail;
