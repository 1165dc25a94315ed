// The warnings about memory: a constant index outside a global array.
#include <cstdio>

#include "warn/facts.h"

// A constant index: a number, or minus a number.
static int constindex(int32_t i, int32_t *v) {
    if (istag(i, tagNUM)) {
        *v = tail(i);
        return 1;
    }
    if (opof(i) == tkMINUS && tail(tail(i)) == 0 && istag(second(i), tagNUM)) {
        *v = -tail(second(i));
        return 1;
    }
    return 0;
}

// name[k] of a global array with a constant k outside it; an address may point one past the
// end, where a loop over the array stops.
static void outside(int32_t vec, int use) {
    if (opof(vec) != tkVEC || use == uSTMT) return;
    int32_t v = second(vec), k;
    if (!istag(v, tagGVAR) || symtype(tail(v)) != symARRAY || !constindex(third(vec), &k)) return;
    int s = tail(v);
    int32_t n = symsize(s);
    if (k >= 0 && (k < n || (use == uADDR && k == n))) return;
    if (n == 0)
        snprintf(msg, sizeof msg, "index %d is outside '%s', which has no elements", k, symname(s));
    else if (k < 0)
        snprintf(msg, sizeof msg,
                 "index %d is before the start of '%s', whose elements are 0 to %d", k, symname(s),
                 n - 1);
    else
        snprintf(msg, sizeof msg,
                 "index %d is past the end of '%s', which has %d element%s (0 to %d)", k,
                 symname(s), n, n == 1 ? "" : "s", n - 1);
    diagcell(dgWARNING, vec, msg);
}

void warnoutside(int) {
    eachbody([] { walkbody(outside); });
}
