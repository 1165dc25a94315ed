// The warnings about loops: a while whose body changes nothing its condition reads.
#include <cstdio>

#include "warn/facts.h"

// Only a loop among other statements: one that is a block's whole body (a nest of loops
// with nothing after them) is most often written so on purpose, or half written.
static void neverends(int32_t t, int use) {
    if (use != uSTMT || opof(t) != tkWHILE || opof(path[depth - 1]) != tkDO) return;
    int32_t cond = second(t), body = third(t), next = nextstmt();
    if (bodyless(t, next)) return; // emptybody says why
    effects c{}, b{}, all{};
    effexpr(cond, c);
    effstmt(body, b);
    effstmt(bodyof(*cur), all);
    if (c.calls || b.returns || b.ends) return;
    if (lempty(c.read) && gempty(c.gread)) return; // while (1): written so on purpose
    if (lmeets(c.read, b.assigned) || gmeets(c.gread, b.gassigned)) return;
    // What a call or a store through a pointer can change: a global, memory, or a local
    // whose address was taken; another process too, once the program starts one. A local
    // whose address was never taken only the function's own assignments change.
    int reachable = !gempty(c.gread) || c.memread || lmeets(c.read, all.escaped);
    if (reachable && (b.calls || b.stores || startsprocesses)) return;
    // A condition that reads through a pointer or an index reads what the body assigns to
    // a global or to a local whose address was taken.
    if (c.memread && (!gempty(b.gassigned) || lmeets(b.assigned, all.escaped))) return;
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

void warnneverends(int) {
    eachbody([] { walkbody(neverends); });
}
