// The warnings about processes: run and the locals its arguments read.
#include <cstdio>

#include "warn/facts.h"

// ---- run whose arguments read a local that the function assigns again before the process
// can have read it. The process runs in this function's frame and reads the arguments when
// it runs, so the assignment must wait for it: a call (which may yield or wait) or a loop
// whose body calls stands for that wait. What follows the run is searched in the order it
// runs: the rest of each enclosing block, and for an enclosing loop its condition, its body
// again from the start, and what follows the loop. A return ends the search: the function
// returns only once its processes have ended.

static int32_t pending[LOCAL_LIMIT]; // the read in run's arguments, 0 when none is waiting
static int npending;

static void pendreads(int32_t t) {
    if (t == 0) return;
    if (isatom(t)) {
        if (head(t) == tagLVAR && pending[tail(t)] == 0) {
            pending[tail(t)] = t;
            npending++;
        }
        return;
    }
    if (opof(t) == tkADDR && istag(second(t), tagLVAR)) return; // an address does not change
    for (int32_t l = tail(t); l != 0; l = tail(l))
        pendreads(head(l));
}

// Does the expression call (and so maybe wait)? run itself only starts a process.
static int waitsin(int32_t t) {
    if (t == 0 || isatom(t)) return 0;
    if (opof(t) == tkCALL && !isname(callee(t), "run")) return 1;
    for (int32_t l = tail(t); l != 0; l = tail(l))
        if (waitsin(head(l))) return 1;
    return 0;
}

// scanstmt: look for assignments to the pending locals in t; 1 when t waits, or when nothing
// is left to look for, so that the search goes no further.
static int scanstmt(int32_t t) {
    if (t == 0) return 0;
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkEQ: {
        int32_t target = head(args);
        if (waitsin(second(args)) || (!isatom(target) && waitsin(target))) return 1;
        if (istag(target, tagLVAR) && pending[tail(target)]) {
            int n = tail(target);
            snprintf(msg, sizeof msg,
                     "'%s' is read when the process runs, not when run is reached: it may "
                     "have changed by then",
                     lname(n));
            diagcell(dgWARNING, pending[n], msg);
            snprintf(msg, sizeof msg, "'%s' changes here, and nothing before waits for the process",
                     lname(n));
            diagcell(dgNOTE, t, msg);
            pending[n] = 0;
            if (--npending == 0) return 1;
        }
        return 0;
    }
    case tkIF:
    case tkELSE: {
        if (waitsin(head(args))) return 1;
        int a = scanstmt(second(args));
        int b = scanstmt(third(args));
        return a || b || npending == 0;
    }
    case tkWHILE: {
        effects e{};
        effstmt(second(args), e);
        if (waitsin(head(args)) || e.calls) return 1;
        return scanstmt(second(args));
    }
    case tkDO:
        for (; args != 0; args = tail(args))
            if (scanstmt(head(args))) return 1;
        return 0;
    case tkRETURN: return 1;
    }
    return waitsin(t);
}

static void runchanged(int32_t call, int use) {
    if (use == uTARGET || use == uADDR || opof(call) != tkCALL || !isname(callee(call), "run"))
        return;
    for (int n = 1; n <= cur->nlocals; n++)
        pending[n] = 0;
    npending = 0;
    for (int32_t a = callargs(call); a != 0; a = tail(a))
        pendreads(head(a));
    if (npending == 0) return;
    for (int k = depth; k >= 2; k--) {
        int32_t up = path[k - 1], here = path[k];
        int32_t args = tail(up);
        switch (opof(up)) {
        case tkDO: {
            int32_t l = args;
            while (l != 0 && head(l) != here)
                l = tail(l);
            for (l = l ? tail(l) : 0; l != 0; l = tail(l))
                if (scanstmt(head(l))) return;
            break;
        }
        case tkWHILE:
            if (here != head(args)) {
                if (waitsin(head(args))) return;
                scanstmt(second(args)); // the next turn; what follows the loop comes after
                if (npending == 0) return;
            }
            break;
        case tkIF:
        case tkELSE:
            if (here == head(args)) {
                int a = scanstmt(second(args));
                int b = scanstmt(third(args));
                if (a || b) return;
            }
            break;
        }
    }
}

void warnrunchanged(int) {
    eachbody([] { walkbody(runchanged); });
}
