// The warnings about calls: a count of arguments other than the parameters, the value of a
// function that never returns one, a value left on the stack by a call as a statement.
#include <cstdio>

#include "warn/facts.h"

// Calls of run and syscall take any number of arguments and are no function of the program.
static int isprogram(int s) { return !isname(s, "run") && !isname(s, "syscall"); }

static void argcount(int32_t t, int use) {
    if (opof(t) != tkCALL || use == uTARGET || use == uADDR) return;
    int s = callee(t);
    if (!isprogram(s)) return;
    int want = paramsof(s), got = countlist(callargs(t));
    if (want == got) return;
    snprintf(msg, sizeof msg, "'%s' takes %d argument%s, but this call gives %d", symname(s), want,
             want == 1 ? "" : "s", got);
    diagcell(dgWARNING, t, msg);
    if (compiled[s]) {
        snprintf(msg, sizeof msg, "'%s' is defined here", symname(s));
        diaghead(dgNOTE, defs[compiled[s]], msg);
    }
}

void warnargcount(int) {
    eachbody([] { walkbody(argcount); });
}

// A function ending in a call that leaves a value has that value too: say nothing there.
static void novalue(int32_t t, int use) {
    if (opof(t) != tkCALL || use != uVALUE) return;
    int s = callee(t);
    if (!isprogram(s) || givesvalue(s) || !compiled[s]) return;
    snprintf(msg, sizeof msg,
             "'%s' never returns a value: this call's value is whatever lies on the stack",
             symname(s));
    diagcell(dgWARNING, t, msg);
}

void warnnovalue(int) {
    eachbody([] { walkbody(novalue); });
}

// Only a function that returns a value with return leaves one here: one that merely ends in
// such a call is most often a starter written for its effect (a run, a print).
static void dropped(int32_t t, int use) {
    if (opof(t) != tkCALL || use != uSTMT) return;
    int s = callee(t);
    if (isname(s, "syscall")) {
        int k = servicenum(t);
        if (!servicegives(k)) return;
        snprintf(msg, sizeof msg,
                 "the value of syscall(%d) is left on the stack; assign it, as in v = syscall(%d)",
                 k, k);
        diagcell(dgWARNING, t, msg);
        return;
    }
    if (!isprogram(s) || !hasret[s]) return;
    int last = laststmt(bodyof(*cur)) == t;
    snprintf(msg, sizeof msg, "the value '%s' returns is left on the stack; %s", symname(s),
             last ? "to make it this function's value, write return before the call"
                  : "use it, or assign it to a variable");
    diagcell(dgWARNING, t, msg);
}

void warndropped(int) {
    eachbody([] { walkbody(dropped); });
}
