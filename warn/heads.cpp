// The warnings about functions as a whole: no main, main with parameters, a definition whose
// parameters differ from its first head, a function defined twice.
#include <cstdio>

#include "warn/facts.h"

void warnnomain(int) {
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

// main is started with no arguments: its parameters are its first locals, all 0.
void warnmainparams(int) {
    int d = compiled[1];
    if (d != 0 && defs[d].nparams != symsize(1))
        diaghead(dgWARNING, defs[d],
                 "'main' is started without arguments: its parameters begin as 0");
}

// A head's parameter count is the one the code is made with; a definition that lists another
// number puts its parameters at the wrong places.
void warnheadcount(int) {
    for (int s = 2; s <= globalcount; s++) {
        int d = compiled[s];
        if (symtype(s) != symFUN || d == 0 || defs[d].nparams == symsize(s)) continue;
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
}

// A second definition with a body replaces the first.
void warntwice(int) {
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

// A head alone below the definition of its function declares it again and does nothing else;
// it reads like a call (main() at the bottom "to start it").
void warnheadagain(int) {
    for (int k = 1; k <= ndefs; k++) {
        if (bodyof(defs[k]) != 0) continue;
        for (int j = 1; j < k; j++)
            if (defs[j].fn == defs[k].fn && bodyof(defs[j]) != 0) {
                const char *f = symname(defs[k].fn);
                if (defs[k].fn == 1)
                    snprintf(msg, sizeof msg,
                             "this head alone declares 'main' again, defined at line %d, and "
                             "does nothing: it calls nothing, and the program starts at main by "
                             "itself",
                             defs[j].name.line);
                else
                    snprintf(msg, sizeof msg,
                             "this head alone declares '%s' again, defined at line %d, and does "
                             "nothing: it is no call; a call goes in the body of a function, "
                             "such as main",
                             f, defs[j].name.line);
                diaghead(dgWARNING, defs[k], msg);
                break;
            }
    }
}
