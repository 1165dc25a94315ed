// The warnings about a function's locals: a name that is a local only because the global
// of that name is declared further down, and a local read before any assignment to it.
#include <cstdio>
#include <cstring>

#include "warn/facts.h"

// laterglobal[n]: a global of local n's name declared below cur, or 0.
static int laterglobal[LOCAL_LIMIT];

static void findlater() {
    for (int n = 1; n <= cur->nlocals; n++) {
        laterglobal[n] = 0;
        if (n <= cur->nparams) continue;
        for (int g = cur->nglobals + 1; g <= globalcount; g++)
            if (isvariable(g) && strcmp(symname(g), lname(n)) == 0) laterglobal[n] = g;
    }
}

static void globalbelow() {
    findlater();
    for (int n = 1; n <= cur->nlocals; n++) {
        int g = laterglobal[n];
        if (g == 0) continue;
        snprintf(msg, sizeof msg,
                 "'%s' is a local of '%s' here: the global '%s' is declared further down, at "
                 "line %d; declare it above the functions that use it",
                 lname(n), symname(cur->fn), lname(n), globname[g].line);
        diag(dgWARNING, localrecs[cur->local1 + n - 1].first, msg);
    }
}

void warnglobalbelow(int) { eachbody(globalbelow); }

// ---- A local read before any assignment to it, on every path from the function's start.
// The flow state is what may have happened by a point: the locals that may have a value and
// those whose address may have been taken. A local whose address is taken counts as assigned
// at every call and every store through a pointer or an index from then on.

struct flow {
    lset set, esc;
};

static lset reported;     // locals already warned about in this definition
static lset everassigned; // locals assigned anywhere in the definition

static void unsetread(int n, int32_t atom) {
    lput(reported, n);
    nearstart(lname(n));
    for (int k = 1; k <= cur->nlocals; k++)
        if (k <= cur->nparams || lhas(everassigned, k)) nearto(lname(k));
    for (int g = 1; g <= globalcount; g++)
        if (isvariable(g)) nearto(symname(g));
    const char *near = nearbest();
    if (near)
        snprintf(msg, sizeof msg, "'%s' is read before it is given a value; did you mean '%s'?",
                 lname(n), near);
    else
        snprintf(msg, sizeof msg, "'%s' is read before it is given a value", lname(n));
    diagcell(dgWARNING, atom, msg);
}

static void flowread(int32_t v, flow &f) {
    if (!istag(v, tagLVAR)) return;
    int n = tail(v);
    if (n <= cur->nparams || lhas(f.set, n) || lhas(reported, n) || laterglobal[n]) return;
    unsetread(n, v);
}

static void flowexpr(int32_t t, flow &f) {
    if (t == 0) return;
    if (isatom(t)) {
        flowread(t, f);
        return;
    }
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkADDR: {
        int32_t x = head(args);
        if (istag(x, tagLVAR)) lput(f.esc, tail(x));
        if (opof(x) == tkVEC) {
            flowread(second(x), f);
            flowexpr(third(x), f);
        }
        return;
    }
    case tkVEC:
        flowread(head(args), f);
        flowexpr(second(args), f);
        return;
    case tkCALL:
        for (args = tail(args); args != 0; args = tail(args))
            flowexpr(head(args), f);
        lor(f.set, f.esc); // the callee may write through any address it was given
        return;
    }
    for (; args != 0; args = tail(args))
        flowexpr(head(args), f);
}

static void flowstmt(int32_t t, flow &f) {
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkEQ: {
        int32_t target = head(args);
        if (isatom(target)) {
            flowexpr(second(args), f);
            if (istag(target, tagLVAR)) lput(f.set, tail(target));
        } else {
            flowread(second(target), f);
            flowexpr(third(target), f);
            flowexpr(second(args), f);
            lor(f.set, f.esc);
        }
        return;
    }
    case tkIF:
    case tkELSE: {
        flowexpr(head(args), f);
        flow a = f, b = f;
        flowstmt(second(args), a);
        flowstmt(third(args), b);
        lor(a.set, b.set);
        lor(a.esc, b.esc);
        f = a;
        return;
    }
    case tkWHILE: {
        // The loop is entered with what may have happened in any turn of it before: every
        // assignment in it, and, with a call or a store in it, every address taken.
        effects e{};
        effstmt(t, e);
        lor(f.set, e.assigned);
        lor(f.esc, e.escaped);
        if (e.calls || e.stores) lor(f.set, f.esc);
        flowexpr(head(args), f);
        flow b = f;
        flowstmt(second(args), b);
        return;
    }
    case tkDO:
        for (; args != 0; args = tail(args))
            flowstmt(head(args), f);
        return;
    }
    flowexpr(t, f);
}

static void unset() {
    reported = {};
    effects e{};
    effstmt(bodyof(*cur), e);
    everassigned = e.assigned;
    findlater();
    flow f{};
    flowstmt(bodyof(*cur), f);
}

void warnunset(int) { eachbody(unset); }

// ---- A local assigned and never read, a letter or two from a name that is read: most often
// a misspelt name on the left of "=", a new local of its own. A local whose every value is a
// call's is a value set aside on purpose.

// Whether some assignment to local n in t gives it a value other than a call's.
static int assignsplain(int32_t t, int n) {
    if (t == 0 || isatom(t)) return 0;
    if (opof(t) == tkEQ && istag(second(t), tagLVAR) && tail(second(t)) == n &&
        opof(third(t)) != tkCALL)
        return 1;
    for (int32_t l = tail(t); l != 0; l = tail(l))
        if (assignsplain(head(l), n)) return 1;
    return 0;
}

static void unread() {
    effects e{};
    effstmt(bodyof(*cur), e);
    findlater();
    for (int n = cur->nparams + 1; n <= cur->nlocals; n++) {
        if (!lhas(e.assigned, n) || lhas(e.read, n) || lhas(e.escaped, n) || laterglobal[n])
            continue;
        if (!assignsplain(bodyof(*cur), n)) continue;
        nearstart(lname(n));
        for (int k = 1; k <= cur->nlocals; k++)
            if (k <= cur->nparams || lhas(e.read, k)) nearto(lname(k));
        for (int g = 1; g <= cur->nglobals; g++)
            if (symtype(g) == symVAR) nearto(symname(g));
        // Without a close name the local is most often a value kept for later, or a
        // program still being written: say nothing.
        const char *near = nearbest();
        if (!near) continue;
        snprintf(msg, sizeof msg,
                 "'%s' is given a value but never read; did you mean '%s'? A new name on the "
                 "left of '=' is a new local",
                 lname(n), near);
        diag(dgWARNING, localrecs[cur->local1 + n - 1].first, msg);
    }
}

void warnunread(int) { eachbody(unread); }

// ---- A parameter with the name of a global declared above: in the function the name is the
// parameter, and the global cannot be reached there.
static void paramglobal() {
    for (int n = 1; n <= cur->nparams && n <= cur->nlocals; n++)
        for (int g = 1; g <= cur->nglobals; g++)
            if (isvariable(g) && strcmp(symname(g), lname(n)) == 0) {
                snprintf(msg, sizeof msg,
                         "the parameter '%s' has the name of a global: in '%s' the name is the "
                         "parameter, and the global '%s' cannot be reached; give the parameter "
                         "a name of its own",
                         lname(n), symname(cur->fn), lname(n));
                diag(dgWARNING, localrecs[cur->local1 + n - 1].first, msg);
                if (globname[g].line) diag(dgNOTE, globname[g], "the global");
            }
}

void warnparamglobal(int) { eachbody(paramglobal); }
