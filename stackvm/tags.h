// The checking machine's tag steps (stackvm/check.h): for each instruction NAME of
// codegen/instructions.def, T_NAME runs before its step S_NAME and TP_NAME after it, in the
// tagged loop only (stackvm/tagged.cpp). A tag step carries the tags of the words the step
// reads to the words it writes, and refuses an access whose address is not inside the live
// object its tag names, before the step's own checks of the data (a refused address is
// often outside memory too) but after those of the stack. sh is the tags' array, TS(p) the
// tag of the word p points at; a step that fails its stack check after its tag step has
// written a tag ends the run, so such a tag is never read.
#pragma once

#include "stackvm/check.h"

#define TS(p) sh[(p)-m]
// The tag of a sum: the left one's when it is an address (the base of an element, whose
// index may be a number that looks like an address), else the right one's. A difference
// keeps the left one's, unless the right is an address too: then it is a distance.
#define TAGADD(a, b) ((a) != 0 ? (a) : (b))
#define TAGSUB(a, b) ((b) != 0 ? 0u : (a))
// TAGCHECK: address a with tag g must lie inside g's object while it lives; b is the base
// word it was made from, with tag bt, and it the index's tag, for the error's text.
#define TAGCHECK(g, a, b, bt, it)                                                                  \
    {                                                                                              \
        const checkobject &o_ = chk.obj[g];                                                        \
        if ((uint64_t)((a)-o_.base) >= (uint64_t)o_.live) [[unlikely]] {                           \
            msg = refusal((int32_t)pc, a, b, bt, it, false);                                       \
            goto fail;                                                                             \
        }                                                                                          \
    }

#define T_add TS(sp - 1) = TAGADD(TS(sp - 1), TS(sp));
#define T_sub TS(sp - 1) = TAGSUB(TS(sp - 1), TS(sp));
#define T_NUMBER TS(sp - 1) = 0;
#define T_mul T_NUMBER
#define T_div T_NUMBER
#define T_and T_NUMBER
#define T_or T_NUMBER
#define T_xor T_NUMBER
#define T_eq T_NUMBER
#define T_ne T_NUMBER
#define T_lt T_NUMBER
#define T_le T_NUMBER
#define T_ge T_NUMBER
#define T_gt T_NUMBER
#define T_mod T_NUMBER
#define T_not TS(sp) = 0;

#define T_ldx                                                                                      \
    NEED(CHECK, 2);                                                                                \
    {                                                                                              \
        uint32_t bt_ = TS(sp - 1), it_ = TS(sp);                                                   \
        t = (int64_t)sp[-1] + sp[0];                                                               \
        TAGCHECK(TAGADD(bt_, it_), t, sp[-1], bt_, it_);                                           \
        TS(sp - 1) = sh[t];                                                                        \
    }
#define T_stx                                                                                      \
    NEED(CHECK, 3);                                                                                \
    {                                                                                              \
        uint32_t bt_ = TS(sp - 2), it_ = TS(sp - 1);                                               \
        t = (int64_t)sp[-2] + sp[-1];                                                              \
        TAGCHECK(TAGADD(bt_, it_), t, sp[-2], bt_, it_);                                           \
        sh[t] = TS(sp);                                                                            \
    }

// Locals: the word at fp - o, when it lies in memory (else the step fails).
#define T_LOCAL t = (fp - m) - (int64_t)loaded.arg[pc];
#define T_get                                                                                      \
    T_LOCAL;                                                                                       \
    if ((uint64_t)t < (uint64_t)loaded.memsize) TS(sp + 1) = sh[t];
#define T_put                                                                                      \
    T_LOCAL;                                                                                       \
    if ((uint64_t)t < (uint64_t)loaded.memsize) sh[t] = TS(sp);
#define T_inc
#define T_dec
#define T_ref                                                                                      \
    T_LOCAL;                                                                                       \
    TS(sp + 1) = (uint64_t)t < (uint64_t)loaded.memsize                                            \
                     ? reflocal((int32_t)t, (int32_t)pc, ctop, (int32_t)(sp - m))                  \
                     : 0;
#define T_ld TS(sp + 1) = sh[loaded.arg[pc]];
#define T_st sh[loaded.arg[pc]] = TS(sp);
#define T_lit TS(sp + 1) = (uint32_t)chk.litobj[pc];

#define T_jmp
#define T_jt
#define T_jf
#define T_call
// The value moves to the word below the frame; the frame's locals die.
#define T_ret                                                                                      \
    if (sp >= fp) {                                                                                \
        t = (fp - m) - (int64_t)loaded.arg[pc] + 1;                                                \
        if ((uint64_t)t < (uint64_t)loaded.memsize) sh[t] = TS(sp);                                \
    }                                                                                              \
    if (csp > 0 && chk.framehead[ctop] != 0) endframe(ctop);
#define T_fun                                                                                      \
    x = loaded.arg[pc] - 1;                                                                        \
    if (x > 0 && x <= top - sp)                                                                    \
        for (int i_ = 1; i_ <= x; i_++)                                                            \
            TS(sp + i_) = 0;
// Services: what they push is a number; a string's words up to its 0 lie in its object.
#define T_sys                                                                                      \
    switch (loaded.arg[pc]) {                                                                      \
    case svcREADNUM:                                                                               \
    case svcREADBYTE:                                                                              \
    case svcSELF: TS(sp + 1) = 0; break;                                                           \
    case svcPRINTSTR:                                                                              \
        NEED(CHECK, 1);                                                                            \
        if (const char *e_ = stringcheck((int32_t)pc, *sp, TS(sp))) [[unlikely]] {                 \
            msg = e_;                                                                              \
            goto fail;                                                                             \
        }                                                                                          \
        break;                                                                                     \
    default: break;                                                                                \
    }

// After the step: a new call's record may still list a frame that never returned.
#define TP_call                                                                                    \
    if (chk.framehead[ctop] != 0) reuseframe(ctop);
#define TP_add
#define TP_sub
#define TP_mul
#define TP_div
#define TP_and
#define TP_or
#define TP_xor
#define TP_not
#define TP_eq
#define TP_ne
#define TP_lt
#define TP_le
#define TP_ge
#define TP_gt
#define TP_mod
#define TP_ldx
#define TP_stx
#define TP_ret
#define TP_get
#define TP_put
#define TP_ld
#define TP_st
#define TP_jmp
#define TP_jt
#define TP_jf
#define TP_lit
#define TP_inc
#define TP_dec
#define TP_sys
#define TP_fun
#define TP_ref
