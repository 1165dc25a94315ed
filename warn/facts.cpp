// The facts several analyses share: the definitions, the shapes of trees, effects, which
// functions return a value, and the walk over a body.
#include <cstdio>
#include <cstring>

#include "parser/parser.h"
#include "warn/facts.h"

// Stores definitions and global declarations as they are parsed, then derives from their trees the
// facts the analyses share. findfacts reads the filled tables, so it runs after the parse and
// before anything that relies on compiled, hasret, lastcall or endsprocess. An analysis then goes
// through eachbody, which sets cur, and walkbody, which walks cur's body and hands each place to a
// visitor. The walk keeps its position in path and depth, which nextstmt reads. All of this is
// global state, so one walk runs at a time.
defrec defs[DEF_SIZE];
int ndefs;
span globname[GLOBAL_LIMIT];

// The tables are sized so that no source can fill them; a record past them is dropped, which
// can only cost a warning.
void keepdef(int32_t fn, int32_t tree, int32_t nparams) {
    // Entry 0 stays unused, so that 0 can mean "no definition" in compiled; the last usable index
    // is DEF_SIZE - 1.
    if (ndefs + 1 >= DEF_SIZE) return;
    int32_t first = localcount ? funlocals[fn] : 0;
    defs[++ndefs] = {
        fn, tree, nparams, first, first ? localcount : 0, globalcount, spanof(second(tree))};
}

void keepglobal(int32_t sym, span name) {
    if (sym > 0 && sym < GLOBAL_LIMIT) globname[sym] = name;
}

// A line of 0 marks a name that was not recorded. A function has no entry in globname and is found
// by its earliest head; with neither, the result is an empty span.
span firstdeclared(int g) {
    if (globname[g].line) return globname[g];
    for (int k = 1; k <= ndefs; k++)
        if (defs[k].fn == g) return defs[k].name;
    return {};
}

// ---- Trees

int isname(int s, const char *name) { return strcmp(symname(s), name) == 0; }

int countlist(int32_t l) {
    int n = 0;
    for (; l != 0; l = tail(l))
        n++;
    return n;
}

// A body that is a single statement, or nil, is returned as it is; only a block is followed to its
// last element.
int32_t laststmt(int32_t body) {
    if (opof(body) != tkDO) return body;
    int32_t l = tail(body);
    while (tail(l) != 0)
        l = tail(l);
    return head(l);
}

// A service given by anything but a literal number, such as a variable, also yields 0.
int servicenum(int32_t call) {
    int32_t k = head(callargs(call));
    return istag(k, tagNUM) ? tail(k) : 0;
}

int servicegives(int k) { return svcpushes(k) > 0; }

int gmeets(const gset &a, const gset &b) {
    for (size_t i = 0; i < std::size(a.w); i++)
        if (a.w[i] & b.w[i]) return 1;
    return 0;
}

int gempty(const gset &s) {
    for (uint64_t w : s.w)
        if (w) return 0;
    return 1;
}

// ---- Effects

static void effbase(int32_t v, effects &e) {
    if (istag(v, tagLVAR)) lput(e.read, tail(v));
    if (istag(v, tagGVAR)) gput(e.gread, tail(v));
}

// Adds to e and never clears it, so the caller starts from a zeroed record and may gather several
// trees in one.
void effexpr(int32_t t, effects &e) {
    if (t == 0) return;
    if (isatom(t)) {
        effbase(t, e);
        return;
    }
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkADDR: {
        int32_t x = head(args);
        // Taking an address is no read: &x marks x as escaped only, while &v[i] reads both v and i
        // to work out the place.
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
        // syscall counts as ending the process only with the literal svcEND. For other callees the
        // answer comes from endsprocess, so e.ends is complete only once findfacts has run with
        // nPROCS.
        if (isname(callee(t), "syscall") ? servicenum(t) == svcEND : endsprocess[callee(t)])
            e.ends = 1;
        // Steps over the callee, the first operand, so that only the arguments are taken as
        // expressions.
        args = tail(args);
        break;
    }
    for (; args != 0; args = tail(args))
        effexpr(head(args), e);
}

void effstmt(int32_t t, effects &e) {
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkEQ: {
        int32_t target = head(args);
        // A plain name on the left is assigned, not read; in v[i] = x the base and the index are
        // read and the write counts as a store.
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
        // The condition is an expression and the rest are statements. Both branches of an else are
        // merged, so the effects say what may happen, not what must.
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

// ---- The program as a whole

int compiled[GLOBAL_LIMIT];
int hasret[GLOBAL_LIMIT];
int32_t lastcall[GLOBAL_LIMIT];
int startsprocesses;
int endsprocess[GLOBAL_LIMIT];

// Needs the nVALUES facts. A return with a value settles it; otherwise the closing call decides,
// by its service number for syscall and by hasret for another callee.
int givesvalue(int s) {
    if (hasret[s]) return 1;
    int32_t c = lastcall[s];
    if (c == 0) return 0;
    int g = callee(c);
    if (isname(g, "syscall")) return servicegives(servicenum(c));
    return hasret[g];
}

int paramsof(int s) { return compiled[s] ? defs[compiled[s]].nparams : symsize(s); }

// A return with a value anywhere in t.
int returnsvalue(int32_t t) {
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

void findfacts(int needs) {
    parsedone = 1;
    // The other two groups look bodies up through compiled, so any of the three bits rebuilds it.
    // Later definitions overwrite earlier ones: with bodies at records 2 and 5 for one function,
    // compiled holds 5.
    if (needs & (nDEFS | nVALUES | nPROCS)) {
        for (int s = 0; s < GLOBAL_LIMIT; s++)
            compiled[s] = 0;
        for (int k = 1; k <= ndefs; k++)
            if (bodyof(defs[k]) != 0) compiled[defs[k].fn] = k;
    }
    if (needs & nVALUES) {
        for (int s = 0; s < GLOBAL_LIMIT; s++)
            hasret[s] = lastcall[s] = 0;
        for (int s = 1; s <= globalcount; s++) {
            if (symtype(s) != symFUN || compiled[s] == 0) continue;
            int32_t body = bodyof(defs[compiled[s]]);
            hasret[s] = returnsvalue(body);
            int32_t last = laststmt(body);
            lastcall[s] = opof(last) == tkCALL ? last : 0;
        }
    }
    if (needs & nPROCS) {
        startsprocesses = 0;
        for (int k = 1; k <= ndefs; k++)
            if (callsrun(bodyof(defs[k]))) startsprocesses = 1;
        // A function ends the process when its body may: to a fixed point over the calls.
        for (int s = 0; s < GLOBAL_LIMIT; s++)
            endsprocess[s] = 0;
        // A round can miss a caller that comes before its callee. If f calls g and g calls
        // syscall(svcEND), with f the lower symbol, round one marks g, round two f, and round
        // three changes nothing. Marks are only ever added, so the loop ends.
        for (int changed = 1; changed;) {
            changed = 0;
            for (int s = 1; s <= globalcount; s++) {
                if (symtype(s) != symFUN || compiled[s] == 0 || endsprocess[s]) continue;
                effects e{};
                effstmt(bodyof(defs[compiled[s]]), e);
                if (e.ends) endsprocess[s] = changed = 1;
            }
        }
    }
}

// ---- One definition at a time

const defrec *cur;
char msg[512];

// Locals count from 1: with local1 at 20, local 3 is entry 22. cur must be set and have locals.
const char *lname(int n) { return localrecs[cur->local1 + n - 1].name; }

void eachbody(void (*fn)()) {
    for (int k = 1; k <= ndefs; k++) {
        if (bodyof(defs[k]) == 0) continue;
        cur = &defs[k];
        fn();
    }
}

void diagcell(int kind, int32_t cell, const char *text) { diag(kind, spanof(cell), text); }

void diaghead(int kind, const defrec &d, const char *text) { diag(kind, d.name, text); }

// ---- The walk

int32_t path[PSTACK_SIZE];
int depth;
// Held here rather than passed down the recursion; a visitor that called walkbody would replace it
// and reset depth.
static void (*visitor)(int32_t t, int use);

static void walkexpr(int32_t t, int use);

static void walkcall(int32_t t) {
    int s = callee(t);
    int32_t args = callargs(t);
    int use = isname(s, "run") ? uRUN : uVALUE;
    if (isname(s, "syscall") && args != 0) args = tail(args); // the service's number
    for (; args != 0; args = tail(args))
        walkexpr(head(args), use);
}

// The element or name under & or on the left of "=": its index is a value, its base no read.
static void walkplace(int32_t t, int use) {
    visitor(t, use);
    if (opof(t) == tkVEC) walkexpr(third(t), uVALUE);
    // In *p = x the pointer is itself read to find the place, so it is visited as a value.
    if (opof(t) == tkDEREF) walkexpr(second(t), uVALUE);
}

static void walkexpr(int32_t t, int use) {
    if (t == 0) return;
    visitor(t, use);
    if (isatom(t)) return;
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkCALL: walkcall(t); return;
    case tkADDR: walkplace(head(args), uADDR); return;
    }
    for (; args != 0; args = tail(args))
        walkexpr(head(args), uVALUE);
}

static void walkstmt(int32_t t) {
    if (t == 0) return;
    // Pushed before the visit, so that the visitor already finds this statement at path[depth].
    path[++depth] = t;
    visitor(t, uSTMT);
    int32_t args = tail(t);
    switch (opof(t)) {
    case tkEQ:
        walkplace(head(args), uTARGET);
        walkexpr(second(args), uVALUE);
        break;
    // Goes to walkcall directly, since walkexpr would visit the same call again as a used value.
    case tkCALL: walkcall(t); break;
    case tkIF:
    case tkELSE:
    case tkWHILE:
        walkexpr(head(args), uVALUE);
        for (args = tail(args); args != 0; args = tail(args))
            walkstmt(head(args));
        break;
    case tkDO:
        for (; args != 0; args = tail(args))
            walkstmt(head(args));
        break;
    case tkRETURN:
    case tkPRINT:
        for (; args != 0; args = tail(args))
            walkexpr(head(args), uVALUE);
        break;
    }
    depth--;
}

void walkbody(void (*visit)(int32_t t, int use)) {
    visitor = visit;
    depth = 0;
    // The function's tree takes path[1], so the body's outermost statement is at path[2].
    path[++depth] = cur->tree;
    walkstmt(bodyof(*cur));
    depth = 0;
}

int32_t nextstmt() {
    // Only a statement directly inside a block has a successor; the sole statement of an if
    // without a block gives 0, as does the last one in a block.
    if (depth < 2 || opof(path[depth - 1]) != tkDO) return 0;
    for (int32_t l = tail(path[depth - 1]); l != 0; l = tail(l))
        if (head(l) == path[depth]) return tail(l) ? head(tail(l)) : 0;
    return 0;
}

int bodyless(int32_t t, int32_t next) {
    if ((opof(t) != tkIF && opof(t) != tkWHILE) || third(t) != 0 || next == 0) return 0;
    span at = spanof(t), below = spanof(next);
    return below.line > at.line && below.col == at.col;
}
