// The warnings about what a function returns: a value on some paths and none at its end.
#include <cstdio>

#include "warn/facts.h"

// Whether control cannot go on past t: a return, a block with such a statement, an if and an
// else that both end so, or a loop on a constant that only a return leaves.
static int ends(int32_t t) {
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkRETURN: return 1;
    case tkDO:
        for (; args != 0; args = tail(args))
            if (ends(head(args))) return 1;
        return 0;
    case tkELSE: return ends(second(args)) && ends(third(args));
    case tkWHILE: {
        int32_t c = head(args);
        return istag(c, tagNUM) && tail(c) != 0;
    }
    }
    return 0;
}

static void falloff() {
    int32_t body = bodyof(*cur);
    if (!returnsvalue(body) || ends(body)) return;
    snprintf(msg, sizeof msg,
             "'%s' returns a value on some paths but can reach its end without one: there a "
             "call's value is whatever lies on the stack; end it with a return",
             symname(cur->fn));
    diaghead(dgWARNING, *cur, msg);
}

void warnfalloff(int) { eachbody(falloff); }

// return &x of a local: the frame that holds x is gone once the function returns, and the
// next calls write over it.
static void localaddr(int32_t t, int use) {
    if (use != uSTMT || opof(t) != tkRETURN || opof(second(t)) != tkADDR) return;
    int32_t x = second(second(t));
    if (!istag(x, tagLVAR)) return;
    snprintf(msg, sizeof msg,
             "this returns the address of '%s', a local of '%s': the local is gone once '%s' "
             "returns, and the address points where the next calls keep theirs; return its "
             "value, or keep it in a global",
             lname(tail(x)), symname(cur->fn), symname(cur->fn));
    diagcell(dgWARNING, second(t), msg);
}

void warnlocaladdr(int) {
    eachbody([] { walkbody(localaddr); });
}
