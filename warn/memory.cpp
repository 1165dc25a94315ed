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

// ---- A call that passes a plain value where the callee only ever uses its parameter as an
// address (swap(a, b) where swap reads *p): it reads and writes memory at the value.

// How parameter n is used in t: as an address (*p, p[i]) or otherwise (any other read, an
// assignment to it, its own address taken).
static void paramuse(int32_t t, int n, int *asaddr, int *other) {
    if (t == 0) return;
    if (isatom(t)) {
        if (istag(t, tagLVAR) && tail(t) == n) *other = 1;
        return;
    }
    int op = opof(t);
    int32_t base = second(t);
    if ((op == tkDEREF || op == tkVEC) && istag(base, tagLVAR) && tail(base) == n) {
        *asaddr = 1;
        if (op == tkVEC) paramuse(third(t), n, asaddr, other);
        return;
    }
    for (int32_t l = tail(t); l != 0; l = tail(l))
        paramuse(head(l), n, asaddr, other);
}

// addressonly[s] bit n-1: function s uses parameter n only as an address.
static uint64_t addressonly[GLOBAL_LIMIT];

static void findaddressonly() {
    for (int s = 1; s <= globalcount; s++) {
        addressonly[s] = 0;
        if (symtype(s) != symFUN || compiled[s] == 0) continue;
        const defrec &d = defs[compiled[s]];
        for (int n = 1; n <= d.nparams && n <= 64; n++) {
            int asaddr = 0, other = 0;
            paramuse(bodyof(d), n, &asaddr, &other);
            if (asaddr && !other) addressonly[s] |= 1ull << (n - 1);
        }
    }
}

// Whether local n of cur holds a plain number: every value assigned to it is a number, a
// negated number or a number read (syscall(3), syscall(4)), and its address is never taken.
static int plainlocal(int32_t t, int n) {
    if (t == 0 || isatom(t)) return 1;
    if (opof(t) == tkADDR && istag(second(t), tagLVAR) && tail(second(t)) == n) return 0;
    if (opof(t) == tkEQ && istag(second(t), tagLVAR) && tail(second(t)) == n) {
        int32_t v = third(t);
        int plain = istag(v, tagNUM) || (opof(v) == tkMINUS && istag(second(v), tagNUM)) ||
                    (opof(v) == tkCALL && isname(callee(v), "syscall") &&
                     (servicenum(v) == svcREADNUM || servicenum(v) == svcREADBYTE));
        if (!plain) return 0;
    }
    for (int32_t l = tail(t); l != 0; l = tail(l))
        if (!plainlocal(head(l), n)) return 0;
    return 1;
}

static void plainaddr(int32_t t, int use) {
    if (opof(t) != tkCALL || use == uTARGET || use == uADDR) return;
    int s = callee(t);
    if (symtype(s) != symFUN || addressonly[s] == 0 || compiled[s] == 0) return;
    int n = 1;
    for (int32_t a = callargs(t); a != 0 && n <= 64; a = tail(a), n++) {
        int32_t v = head(a);
        if (!((addressonly[s] >> (n - 1)) & 1)) continue;
        int isnum = istag(v, tagNUM);
        int islocal =
            istag(v, tagLVAR) && tail(v) > cur->nparams && plainlocal(bodyof(*cur), tail(v));
        if (!isnum && !islocal) continue;
        const char *p = localrecs[defs[compiled[s]].local1 + n - 1].name;
        if (islocal)
            snprintf(msg, sizeof msg,
                     "'%s' uses its parameter '%s' only as an address (*%s), but this passes the "
                     "value of '%s'; to let '%s' reach '%s', pass its address: &%s",
                     symname(s), p, p, lname(tail(v)), symname(s), lname(tail(v)), lname(tail(v)));
        else
            snprintf(msg, sizeof msg,
                     "'%s' uses its parameter '%s' only as an address (*%s), but this passes the "
                     "number %d, which is no address",
                     symname(s), p, p, tail(v));
        diagcell(dgWARNING, v, msg);
    }
}

void warnplainaddr(int) {
    findaddressonly();
    eachbody([] { walkbody(plainaddr); });
}
