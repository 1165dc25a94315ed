// The warnings of -W: analyses over the finished trees and the symbol table, each naming the
// cell of the construct it is about. They read the stores and never change them.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "driver/driver.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "warn/warn.h"

defrec defs[DEF_SIZE];
int ndefs;

struct oddrec {
    span first;
    int outer, inner;
};
static oddrec odds[ODD_SIZE]; // 1..nodds
static int nodds;
static span unclosed; // the opening quote of a string that runs to the end of input

// Where each global scalar and array is declared, by symbol index.
static span globname[GLOBAL_LIMIT];

// The tables are sized so that no source can fill them; a record past them is dropped, which
// can only cost a warning.
void keepdef(int32_t fn, int32_t tree, int32_t nparams) {
    if (ndefs + 1 >= DEF_SIZE) return;
    int32_t first = localcount ? funlocals[fn] : 0;
    defs[++ndefs] = {
        fn, tree, nparams, first, first ? localcount : 0, globalcount, spanof(second(tree))};
}

void keepglobal(int32_t sym, span name) {
    if (sym > 0 && sym < GLOBAL_LIMIT) globname[sym] = name;
}

void keepodd(span first, int outer, int inner) {
    if (nodds + 1 < ODD_SIZE) odds[++nodds] = {first, outer, inner};
}

void keepunclosed(int line, int col) { unclosed = {line, col, line, col}; }

// ---- Trees

static int opof(int32_t t) { return t != 0 && !isatom(t) ? tail(head(t)) : 0; }
static int istag(int32_t t, int tag) { return t != 0 && isatom(t) && head(t) == tag; }
static int isname(int s, const char *name) { return strcmp(symname(s), name) == 0; }
// A call's callee symbol and its argument list.
static int callee(int32_t call) { return tail(second(call)); }
static int32_t callargs(int32_t call) { return tail(tail(call)); }
static int countlist(int32_t l) {
    int n = 0;
    for (; l != 0; l = tail(l))
        n++;
    return n;
}
static int isvariable(int s) { return symtype(s) == symVAR || symtype(s) == symARRAY; }

// The service number of syscall(k, ...), or 0.
static int servicenum(int32_t call) {
    int32_t k = head(callargs(call));
    return istag(k, tagNUM) ? tail(k) : 0;
}
// Services 3, 4 and 16 push a value: a number read, a byte read, the process number.
static int servicegives(int k) { return k == 3 || k == 4 || k == 16; }

// ---- Sets of locals (by local number, 1..99) and of globals (by symbol index)

struct lset {
    uint64_t w[2];
};
struct gset {
    uint64_t w[(GLOBAL_LIMIT + 63) / 64];
};
static void lput(lset &s, int n) { s.w[n >> 6] |= 1ull << (n & 63); }
static int lhas(const lset &s, int n) { return (s.w[n >> 6] >> (n & 63)) & 1; }
static void lor(lset &a, const lset &b) {
    a.w[0] |= b.w[0];
    a.w[1] |= b.w[1];
}
static int lmeets(const lset &a, const lset &b) { return (a.w[0] & b.w[0]) || (a.w[1] & b.w[1]); }
static int lempty(const lset &s) { return s.w[0] == 0 && s.w[1] == 0; }
static void gput(gset &s, int n) { s.w[n >> 6] |= 1ull << (n & 63); }
static int ghas(const gset &s, int n) { return (s.w[n >> 6] >> (n & 63)) & 1; }
static int gmeets(const gset &a, const gset &b) {
    for (size_t i = 0; i < std::size(a.w); i++)
        if (a.w[i] & b.w[i]) return 1;
    return 0;
}
static int gempty(const gset &s) {
    for (uint64_t w : s.w)
        if (w) return 0;
    return 1;
}

// ---- What a tree can do, in any order: the names it reads and assigns, whether it calls,
// stores through a pointer or an index, reads memory, or returns.

struct effects {
    lset read, assigned, escaped; // escaped: locals whose address is taken
    gset gread, gassigned;
    int calls, stores, memread, returns;
};

static void effexpr(int32_t t, effects &e);

static void effbase(int32_t v, effects &e) {
    if (istag(v, tagLVAR)) lput(e.read, tail(v));
    if (istag(v, tagGVAR)) gput(e.gread, tail(v));
}

static void effexpr(int32_t t, effects &e) {
    if (t == 0) return;
    if (isatom(t)) {
        effbase(t, e);
        return;
    }
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkADDR: {
        int32_t x = head(args);
        if (istag(x, tagLVAR)) lput(e.escaped, tail(x));
        if (opof(x) == tkVEC) {
            effbase(second(x), e);
            effexpr(third(x), e);
        }
        return;
    }
    case tkVEC:
        e.memread = 1;
        effbase(head(args), e);
        effexpr(second(args), e);
        return;
    case tkDEREF: e.memread = 1; break;
    case tkCALL:
        e.calls = 1;
        args = tail(args);
        break;
    }
    for (; args != 0; args = tail(args))
        effexpr(head(args), e);
}

static void effstmt(int32_t t, effects &e) {
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkEQ: {
        int32_t target = head(args);
        if (istag(target, tagLVAR)) lput(e.assigned, tail(target));
        if (istag(target, tagGVAR)) gput(e.gassigned, tail(target));
        if (opof(target) == tkDEREF || opof(target) == tkVEC) {
            e.stores = 1;
            effbase(second(target), e);
            effexpr(third(target), e);
        }
        effexpr(second(args), e);
        return;
    }
    case tkIF:
    case tkELSE:
    case tkWHILE:
        effexpr(head(args), e);
        for (args = tail(args); args != 0; args = tail(args))
            effstmt(head(args), e);
        return;
    case tkDO:
        for (; args != 0; args = tail(args))
            effstmt(head(args), e);
        return;
    case tkRETURN: e.returns = 1; break;
    }
    effexpr(t, e); // a call, a print, a return's value
}

// ---- The program as the analyses see it

static const defrec *cur; // the definition being checked
static char msg[512];

static const char *lname(int n) { return localrecs[cur->local1 + n - 1].name; }

// The definition that is compiled for each function: the last one with a body.
static int compiled[GLOBAL_LIMIT];
static int hasret[GLOBAL_LIMIT];       // its body returns a value somewhere
static int32_t lastcall[GLOBAL_LIMIT]; // the call statement its body ends with, or 0
static int startsprocesses;            // some function calls run

static void diagcell(int kind, int32_t cell, const char *text) { diag(kind, spanof(cell), text); }

// diaghead: at the name in the head of definition d.
static void diaghead(int kind, const defrec &d, const char *text) { diag(kind, d.name, text); }

static int32_t bodyof(const defrec &d) { return third(d.tree); }

// The statement a body ends with.
static int32_t laststmt(int32_t body) {
    if (opof(body) != tkDO) return body;
    int32_t l = tail(body);
    while (tail(l) != 0)
        l = tail(l);
    return head(l);
}

// givesvalue: whether a call of s leaves a value: its body returns one, or ends with a call
// statement that leaves one.
static int givesvalue(int s) {
    if (hasret[s]) return 1;
    int32_t c = lastcall[s];
    if (c == 0) return 0;
    int g = callee(c);
    if (isname(g, "syscall")) return servicegives(servicenum(c));
    return hasret[g];
}

static int paramsof(int s) { return compiled[s] ? defs[compiled[s]].nparams : symsize(s); }

// ---- A local read before any assignment to it, on every path from the function's start.
// The flow state is what may have happened by a point: the locals that may have a value and
// those whose address may have been taken. A local whose address is taken counts as assigned
// at every call and every store through a pointer or an index from then on.

struct flow {
    lset set, esc;
};

static lset reported;                // locals already warned about in this definition
static int laterglobal[LOCAL_LIMIT]; // a global of the local's name declared further down
static lset everassigned;            // locals assigned anywhere in the definition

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

// ---- A name that is a local here while a global of that name is declared further down.

static void findlater() {
    for (int n = 1; n <= cur->nlocals; n++) {
        laterglobal[n] = 0;
        if (n <= cur->nparams) continue;
        for (int g = cur->nglobals + 1; g <= globalcount; g++)
            if (isvariable(g) && strcmp(symname(g), lname(n)) == 0) laterglobal[n] = g;
    }
}

static void laterglobals() {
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

// ---- Calls, indexes and loops, statement by statement. path holds the statements from the
// function down to the one being checked, for run's look at what follows it.

static int32_t path[PSTACK_SIZE];
static int depth;

static void checkexpr(int32_t t, int use);
static void checkrun(int32_t call);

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
static void checkindex(int32_t vec, int addr) {
    int32_t v = second(vec), k;
    if (!istag(v, tagGVAR) || symtype(tail(v)) != symARRAY || !constindex(third(vec), &k)) return;
    int s = tail(v);
    int32_t n = symsize(s);
    if (k >= 0 && (k < n || (addr && k == n))) return;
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

// A call whose value is used (use 1), that stands as a statement (0), or that is run's
// argument, whose value the process drops (2).
static void checkcall(int32_t t, int use) {
    int s = callee(t);
    int32_t args = callargs(t);
    if (isname(s, "run")) {
        for (; args != 0; args = tail(args))
            checkexpr(head(args), 2);
        checkrun(t);
        return;
    }
    if (isname(s, "syscall")) {
        int k = servicenum(t);
        if (use == 0 && servicegives(k)) {
            snprintf(msg, sizeof msg,
                     "the value of syscall(%d) is left on the stack; assign it, as in "
                     "v = syscall(%d)",
                     k, k);
            diagcell(dgWARNING, t, msg);
        }
        for (args = tail(args); args != 0; args = tail(args))
            checkexpr(head(args), 1);
        return;
    }
    for (int32_t a = args; a != 0; a = tail(a))
        checkexpr(head(a), 1);
    int want = paramsof(s), got = countlist(args);
    if (want != got) {
        snprintf(msg, sizeof msg, "'%s' takes %d argument%s, but this call gives %d", symname(s),
                 want, want == 1 ? "" : "s", got);
        diagcell(dgWARNING, t, msg);
        if (compiled[s]) {
            snprintf(msg, sizeof msg, "'%s' is defined here", symname(s));
            diaghead(dgNOTE, defs[compiled[s]], msg);
        }
    }
    if (use == 1 && !givesvalue(s) && compiled[s]) {
        snprintf(msg, sizeof msg,
                 "'%s' never returns a value: this call's value is whatever lies on the stack",
                 symname(s));
        diagcell(dgWARNING, t, msg);
    }
    if (use == 0 && givesvalue(s)) {
        int last = depth > 0 && path[depth] == t && laststmt(bodyof(*cur)) == t;
        snprintf(msg, sizeof msg, "the value '%s' returns is left on the stack; %s", symname(s),
                 last ? "to make it this function's value, write return before the call"
                      : "use it, or assign it to a variable");
        diagcell(dgWARNING, t, msg);
    }
}

static void checkexpr(int32_t t, int use) {
    if (t == 0 || isatom(t)) return;
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkCALL: checkcall(t, use); return;
    case tkVEC: checkindex(t, 0); break;
    case tkADDR:
        if (opof(head(args)) == tkVEC) {
            checkindex(head(args), 1);
            checkexpr(third(head(args)), 1);
            return;
        }
        break;
    }
    for (; args != 0; args = tail(args))
        checkexpr(head(args), 1);
}

static void checkstmt(int32_t t);

// The names a loop's condition reads, and the loop's own effects.
static void checkwhile(int32_t t, int32_t next) {
    int32_t cond = second(t), body = third(t);
    effects c{}, b{};
    effexpr(cond, c);
    effstmt(body, b);
    if (c.calls || b.calls || b.stores || b.returns) return;
    if (lempty(c.read) && gempty(c.gread)) return; // while (1): written so on purpose
    if (lmeets(c.read, b.assigned) || gmeets(c.gread, b.gassigned)) return;
    // Another process may change a global or memory, or a local through its address.
    if (startsprocesses && (!gempty(c.gread) || c.memread || lmeets(c.read, c.escaped))) return;
    effects all{};
    effstmt(bodyof(*cur), all);
    if (startsprocesses && lmeets(c.read, all.escaped)) return;
    char names[256] = "";
    int n = 0, len = 0;
    for (int k = 1; k <= cur->nlocals && len < 200; k++)
        if (lhas(c.read, k))
            len += snprintf(names + len, sizeof names - len, "%s'%s'", n++ ? ", " : "", lname(k));
    for (int g = 1; g <= globalcount && len < 200; g++)
        if (ghas(c.gread, g))
            len += snprintf(names + len, sizeof names - len, "%s'%s'", n++ ? ", " : "", symname(g));
    snprintf(msg, sizeof msg,
             "this loop never ends once entered: its body changes nothing its condition reads "
             "(%s)",
             names);
    diagcell(dgWARNING, t, msg);
    // The most common slip: the step of the loop written after it, at the outer level.
    if (opof(next) == tkEQ) {
        int32_t target = second(next);
        if ((istag(target, tagLVAR) && lhas(c.read, tail(target))) ||
            (istag(target, tagGVAR) && ghas(c.gread, tail(target)))) {
            diagcell(dgNOTE, next,
                     "this assignment comes after the loop, not in its body: indent it to put it "
                     "in the body");
        }
    }
}

static void checkstmt(int32_t t) {
    if (t == 0) return;
    path[++depth] = t;
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkEQ: {
        int32_t target = head(args);
        if (opof(target) == tkVEC) {
            checkindex(target, 0);
            checkexpr(third(target), 1);
        }
        if (opof(target) == tkDEREF) checkexpr(second(target), 1);
        checkexpr(second(args), 1);
        break;
    }
    case tkCALL: checkcall(t, 0); break;
    case tkIF:
    case tkELSE:
        checkexpr(head(args), 1);
        checkstmt(second(args));
        checkstmt(third(args));
        break;
    case tkWHILE:
        checkexpr(head(args), 1);
        checkstmt(second(args));
        break;
    case tkDO:
        for (; args != 0; args = tail(args)) {
            int32_t s = head(args);
            if (opof(s) == tkWHILE) checkwhile(s, head(tail(args)));
            checkstmt(s);
        }
        break;
    case tkRETURN: checkexpr(head(args), 1); break;
    case tkPRINT:
        for (; args != 0; args = tail(args))
            checkexpr(head(args), 1);
        break;
    }
    depth--;
}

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

static void checkrun(int32_t call) {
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

// ---- The program as a whole

static void checkdef(int i) {
    cur = &defs[i];
    int32_t body = bodyof(*cur);
    if (body == 0) return;
    reported = {};
    effects e{};
    effstmt(body, e);
    everassigned = e.assigned;
    findlater();
    laterglobals();
    flow f{};
    flowstmt(body, f);
    depth = 0;
    path[++depth] = cur->tree;
    checkstmt(body);
    depth = 0;
}

// A head's parameter count is the one the code is made with; a definition that lists another
// number puts its parameters at the wrong places.
static void checkheads() {
    for (int s = 1; s <= globalcount; s++) {
        int d = compiled[s];
        if (symtype(s) != symFUN || d == 0 || defs[d].nparams == symsize(s)) continue;
        if (s == 1) {
            diaghead(dgWARNING, defs[d],
                     "'main' is started without arguments: its parameters begin as 0");
            continue;
        }
        int first = 0;
        for (int k = 1; k <= ndefs && !first; k++)
            if (defs[k].fn == s) first = k;
        snprintf(msg, sizeof msg,
                 "'%s' is defined with %d parameter%s, but its first head has %d: the code "
                 "takes the head's count, so the parameters are not where the calls put them",
                 symname(s), defs[d].nparams, defs[d].nparams == 1 ? "" : "s", symsize(s));
        diaghead(dgWARNING, defs[d], msg);
        diaghead(dgNOTE, defs[first], "the first head");
    }
    // A second definition with a body replaces the first.
    for (int k = 1; k <= ndefs; k++) {
        if (bodyof(defs[k]) == 0) continue;
        for (int j = 1; j < k; j++)
            if (defs[j].fn == defs[k].fn && bodyof(defs[j]) != 0) {
                snprintf(msg, sizeof msg,
                         "'%s' is defined a second time: this definition replaces the one at "
                         "line %d",
                         symname(defs[k].fn), defs[j].name.line);
                diaghead(dgWARNING, defs[k], msg);
                break;
            }
    }
}

static void checkmain() {
    if (compiled[1]) return;
    for (int k = 1; k <= ndefs; k++)
        if (defs[k].fn == 1) {
            diaghead(dgWARNING, defs[k], "'main' has no body: the program has nowhere to start");
            return;
        }
    nearstart("main");
    for (int s = 2; s <= globalcount; s++)
        if (symtype(s) == symFUN) nearto(symname(s));
    const char *near = nearbest();
    if (near)
        snprintf(msg, sizeof msg,
                 "there is no function 'main', where the program starts; did you mean '%s'?", near);
    else
        snprintf(msg, sizeof msg, "there is no function 'main', where the program starts");
    diag(dgWARNING, {1, 1, 1, 1}, msg);
}

// Each line is told once: after an error, checkprogram did not run.
void checklayout() {
    for (int i = 1; i <= nodds; i++) {
        const oddrec &o = odds[i];
        snprintf(msg, sizeof msg,
                 "this line is indented to column %d, between the levels at columns %d and %d: "
                 "it ends the block at column %d and belongs to the one at column %d",
                 o.first.col, o.outer, o.inner, o.inner, o.outer);
        diag(dgWARNING, o.first, msg);
    }
}

void noteunclosed() {
    if (unclosed.line)
        diag(dgNOTE, unclosed, "this string is not closed: it runs to the end of the file");
}

span firstdeclared(int g) {
    if (globname[g].line) return globname[g];
    for (int k = 1; k <= ndefs; k++)
        if (defs[k].fn == g) return defs[k].name;
    return {};
}

// A return with a value anywhere in t.
static int returnsvalue(int32_t t) {
    if (t == 0 || isatom(t)) return 0;
    if (opof(t) == tkRETURN && second(t) != 0) return 1;
    for (int32_t l = tail(t); l != 0; l = tail(l))
        if (returnsvalue(head(l))) return 1;
    return 0;
}

// A call of run anywhere in t.
static int callsrun(int32_t t) {
    if (t == 0 || isatom(t)) return 0;
    if (opof(t) == tkCALL && isname(callee(t), "run")) return 1;
    for (int32_t l = tail(t); l != 0; l = tail(l))
        if (callsrun(head(l))) return 1;
    return 0;
}

void checkprogram() {
    parsedone = 1;
    for (int s = 0; s < GLOBAL_LIMIT; s++)
        compiled[s] = hasret[s] = lastcall[s] = 0;
    startsprocesses = 0;
    for (int k = 1; k <= ndefs; k++) {
        if (bodyof(defs[k]) != 0) compiled[defs[k].fn] = k;
        if (callsrun(bodyof(defs[k]))) startsprocesses = 1;
    }
    for (int s = 1; s <= globalcount; s++) {
        if (symtype(s) != symFUN || compiled[s] == 0) continue;
        int32_t body = bodyof(defs[compiled[s]]);
        hasret[s] = returnsvalue(body);
        int32_t last = laststmt(body);
        lastcall[s] = opof(last) == tkCALL ? last : 0;
    }
    checklayout();
    nodds = 0;
    checkmain();
    checkheads();
    for (int k = 1; k <= ndefs; k++)
        checkdef(k);
    if (unclosed.line)
        diag(dgWARNING, unclosed, "this string is not closed: it runs to the end of the file");
}
