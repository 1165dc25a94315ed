// The machine loop: from the running process's registers until the program ends or fails
// (rsENDED, rsFAILED) or pauses (rsPAUSED, registers saved back). Compiled twice, as two
// instances that run the same steps (stackvm/steps.h): checked.cpp defines LOOP_CHECKED as
// 1, fast.cpp as 0, before including this file.
//
// The checked path fetches a word at a time and keeps, at every fetch, the turns of the
// processes, the step count, the trace and a host's pauses; every word runs its own handler.
// The fast path, for code that cannot start processes, run without trace or limit, goes
// from handler to handler through the table of label addresses (direct threading), and
// runs the fused forms that the load chose (stackvm/forms.h, stackvm/fuse.cpp). When a fused
// form's guard fails, its first word runs alone and the rest follow, so every error comes
// out with its text and pc as from single words.
#pragma once

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/forms.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/steps.h"

#include <cstdio>

#ifndef LOOP_CHECKED
#error "define LOOP_CHECKED as 1 (checked path) or 0 (fast path) before stackvm/loop.h"
#endif
static constexpr bool CHECKED = LOOP_CHECKED;
// LOOP_TAGGED 1: the checked path with the tags of the checking machine (stackvm/tags.h),
// each word's tag step around its step.
#ifndef LOOP_TAGGED
#define LOOP_TAGGED 0
#endif
#if LOOP_TAGGED
#if !LOOP_CHECKED
#error "the tagged loop is an instance of the checked path"
#endif
#include "stackvm/tags.h"
#define TAGPRE(name) T_##name
#define TAGPOST(name) TP_##name
#else
#define TAGPRE(name)
#define TAGPOST(name)
#endif
// The instance, as dispatch.builtby records it: 0 fast, 1 checked, 2 tagged.
static constexpr int LOOP_KIND = LOOP_CHECKED + LOOP_TAGGED;

// The fast path's loop is left out of the undefined-behaviour sanitizer: its one function of
// some 300 handlers, each with that sanitizer's checks of every pointer step and index, took
// minutes to compile (over five with clang, whose analyses of branch probabilities grow
// faster than the function). Its steps are the checked path's, whose every check stays in,
// and the address sanitizer still checks each of its memory accesses.
#if !LOOP_CHECKED
#define LOOP_ATTRIBUTES __attribute__((no_sanitize("undefined")))
#else
#define LOOP_ATTRIBUTES
#endif

LOOP_ATTRIBUTES static int exec(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    // The handlers' labels by handler number: each instruction of the table runs its step
    // in l_NAME, then the words with a target or address outside the code or memory, the
    // illegal opcodes, and on the fast path the fused forms (f_NAME_NAME...).
    void *labels[NHANDLERS];
    for (void *&l : labels)
        l = &&l_ill;
#define INSTR(name, code, ...) labels[code] = &&l_##name;
#include "codegen/instructions.def"
    labels[hJMPFAR] = &&l_jmpfar, labels[hJTFAR] = &&l_jtfar, labels[hJFFAR] = &&l_jffar;
    labels[hCALLFAR] = &&l_callfar, labels[hLDOUT] = &&l_ldout, labels[hSTOUT] = &&l_stout;
#if !LOOP_CHECKED
#define L1(a) &&f_##a,
#define L2(a, b) &&f_##a##_##b,
#define L3(a, b, c) &&f_##a##_##b##_##c,
#define L4(a, b, c, d) &&f_##a##_##b##_##c##_##d,
#define L5(a, b, c, d, e) &&f_##a##_##b##_##c##_##d##_##e,
#define L6(a, b, c, d, e, f) &&f_##a##_##b##_##c##_##d##_##e##_##f,
#define L7(a, b, c, d, e, f, g) &&f_##a##_##b##_##c##_##d##_##e##_##f##_##g,
#define L8(a, b, c, d, e, f, g, h) &&f_##a##_##b##_##c##_##d##_##e##_##f##_##g##_##h,
    static void *const fused[] = {FUSED(L1, L2, L3, L4, L5, L6, L7, L8)};
#undef L1
#undef L2
#undef L3
#undef L4
#undef L5
#undef L6
#undef L7
#undef L8
    static_assert(sizeof fused / sizeof fused[0] == NFORMS);
    for (int i = 0; i < NFORMS; i++)
        labels[hFUSED + i] = fused[i];
#endif
    // Each word's label, from the handler the load chose for the fast path or the single
    // handler on the checked path. A resumed run keeps the table.
    void **const disp = dispatch.label;
    if (dispatch.builtby != LOOP_KIND) {
        dispatch.builtby = LOOP_KIND;
        for (int a = 1; a <= loaded.ncode; a++)
            disp[a] = labels[CHECKED ? singlehandler(a) : loaded.handler[a]];
        disp[loaded.ncode + 1] = &&l_end;
    }

    int32_t *const m = loaded.mem;
#if LOOP_TAGGED
    uint32_t *const sh = chk.tag.data();
#endif
    // The running process's registers: base points at its first stack word (a pop below it
    // underflows), top at its last (a push above it overflows); csp counts its active calls,
    // ctop is the innermost one's record (checked path). pc is as wide as a pointer, so
    // that an index needs no widening; lp points at a local for the step that names it.
    ptrdiff_t pc;
    int32_t *sp, *fp, *base, *top, *lp;
    int csp, ctop;
#define LOAD                                                                                       \
    {                                                                                              \
        const process &p = procs.row[procs.running];                                               \
        pc = p.pc, sp = m + p.sp, fp = m + p.fp, base = m + p.base, top = m + p.top;               \
        csp = p.calls, ctop = p.ctop;                                                              \
    }
#define SAVE                                                                                       \
    {                                                                                              \
        process &p = procs.row[procs.running];                                                     \
        p.pc = (int)pc, p.sp = (int)(sp - m), p.fp = (int)(fp - m), p.calls = csp;                 \
        p.ctop = ctop;                                                                             \
    }
// SWITCHTO(s): slot s gets the turn, with a whole turn's instructions. SWITCH: the turn
// ends, and the next goes to pickturn's choice.
#define SWITCHTO(s)                                                                                \
    procs.running = (s);                                                                           \
    LOAD;                                                                                          \
    procs.turn = 0;                                                                                \
    procs.turnend = false;
#define SWITCH                                                                                     \
    SAVE;                                                                                          \
    SWITCHTO(pickturn(procs.running));
    LOAD;
    int64_t ran = 0; // instructions of this call
    const uint8_t *breakat = CHECKED ? pausewords : nullptr;
    const int64_t limit = options.maxsteps < 0 ? INT64_MAX : options.maxsteps;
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

    goto fetch; // the first fetch, also on the fast path
fetch:
    if constexpr (CHECKED) {
        // A fall-through past the last word fails at once, before any turn or limit.
        if (pc == loaded.ncode + 1) goto l_end;
        if (procs.turnend || procs.turn >= options.slice) {
            SWITCH;
        }
        // A frame that another live process shares outlives the call: the `ret` that would
        // end it waits, as no step, and the turn ends.
        if (loaded.op[pc] == opret && csp > 0 && procs.nlive > 1 && sharedby(procs.running, ctop)) {
            procs.row[procs.running].state = psWAIT;
            SWITCH;
            goto fetch;
        }
        // A host's pause: at breakpc, or where its pause table says (which notes why).
        if (ran >= budget ||
            (ran > 0 && ((pc == breakpc && (breakslot < 0 || breakslot == procs.running) &&
                          (breakdepth < 0 || breakdepth == csp)) ||
                         (pauses.active() && (pauses.why = pausehere((int)pc, csp)) != 0) ||
                         (breakat && breakat[pc]) || outfull))) {
            SAVE;
            return rsPAUSED;
        }
        if (procs.steps >= limit) {
            msg = "step limit reached";
            goto fail;
        }
        procs.steps++;
        procs.turn++;
        ran++;
        if (options.tracing)
            traceline((int)pc, (int)(sp - base + 1), procs.numbered,
                      procs.row[procs.running].number);
    }
    goto *disp[pc];

    // The single words: each instruction's step with every check, then the next word.
#define INSTR(name, ...) l_##name : TAGPRE(name) S_##name(CHECK) TAGPOST(name) NEXT;
#include "codegen/instructions.def"

    // The words whose target or address the load found outside the code or memory.
l_jmpfar:
    S_jmpfar(CHECK) NEXT;
l_jtfar:
    S_jtfar(CHECK) NEXT;
l_jffar:
    S_jffar(CHECK) NEXT;
l_callfar:
    S_callfar(CHECK) NEXT;
l_ldout:
    S_ldout(CHECK) NEXT;
l_stout:
    S_stout(CHECK) NEXT;
l_ill:
    S_ill(CHECK) NEXT;

#if !LOOP_CHECKED
    // The fused forms: a guard, then the steps of their words one after another with the
    // checks PROVEN. The guard proves every NEED and ROOM of the steps (need and grow, from
    // the instruction table's stack effects); when it fails, the first word runs alone and
    // the rest follow singly, failing where single words fail.
#define GUARD(...)                                                                                 \
    {                                                                                              \
        static constexpr form f{__VA_ARGS__};                                                      \
        if ((need(f) > 0 && sp - need(f) + 1 < base) || (grow(f) > 0 && sp + grow(f) > top))       \
            [[unlikely]]                                                                           \
            goto *labels[loaded.op[pc]];                                                           \
    }
#define H1(a) f_##a : GUARD(1, {E_##a}) S_##a(PROVEN) NEXT;
#define H2(a, b) f_##a##_##b : GUARD(2, {E_##a, E_##b}) S_##a(PROVEN) S_##b(PROVEN) NEXT;
#define H3(a, b, c)                                                                                \
    f_##a##_##b##_##c : GUARD(3, {E_##a, E_##b, E_##c}) S_##a(PROVEN) S_##b(PROVEN) S_##c(PROVEN)  \
                            NEXT;
#define H4(a, b, c, d)                                                                             \
    f_##a##_##b##_##c##_##d : GUARD(4, {E_##a, E_##b, E_##c, E_##d}) S_##a(PROVEN) S_##b(PROVEN)   \
                                  S_##c(PROVEN) S_##d(PROVEN) NEXT;
#define H5(a, b, c, d, e)                                                                          \
    f_##a##_##b##_##c##_##d##_##e : GUARD(5, {E_##a, E_##b, E_##c, E_##d, E_##e}) S_##a(PROVEN)    \
                                        S_##b(PROVEN) S_##c(PROVEN) S_##d(PROVEN) S_##e(PROVEN)    \
                                            NEXT;
#define H6(a, b, c, d, e, f)                                                                       \
    f_##a##_##b##_##c##_##d##_##e##_##f : GUARD(6, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f})     \
                                              S_##a(PROVEN) S_##b(PROVEN) S_##c(PROVEN)            \
                                                  S_##d(PROVEN) S_##e(PROVEN) S_##f(PROVEN) NEXT;
#define H7(a, b, c, d, e, f, g)                                                                    \
    f_##a##_##b##_##c##_##d##_##e##_##f##_##g                                                      \
        : GUARD(7, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f, E_##g}) S_##a(PROVEN) S_##b(PROVEN)  \
              S_##c(PROVEN) S_##d(PROVEN) S_##e(PROVEN) S_##f(PROVEN) S_##g(PROVEN) NEXT;
#define H8(a, b, c, d, e, f, g, h)                                                                 \
    f_##a##_##b##_##c##_##d##_##e##_##f##_##g##_##h                                                \
        : GUARD(8, {E_##a, E_##b, E_##c, E_##d, E_##e, E_##f, E_##g, E_##h}) S_##a(PROVEN)         \
              S_##b(PROVEN) S_##c(PROVEN) S_##d(PROVEN) S_##e(PROVEN) S_##f(PROVEN) S_##g(PROVEN)  \
                  S_##h(PROVEN) NEXT;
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
#endif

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
    snprintf(lasterror.text, sizeof lasterror.text, "%s", msg);
    lasterror.pc = (int)pc;
    lasterror.proc = procs.row[procs.running].number;
    return rsFAILED;
#undef NEXT
#undef LOAD
#undef SAVE
#undef SWITCHTO
#undef SWITCH
}
