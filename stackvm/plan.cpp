// The plan of a translation (stackvm/plan.h): stops, the cases' first words and their ends.
#include "stackvm/plan.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/forms.h"
#include "stackvm/machine.h"

bool ends(int o) { return o >= 0 && o < NOPCODES && (opflags[o] & fENDS); }
bool branches(int o) { return o >= 0 && o < NOPCODES && (opflags[o] & fBRANCH); }

// stopword: whether the word at a is left to the checked path for itself (not for a
// breakpoint).
static bool stopword(int a, translates knows) {
    int o = loaded.op[a];
    int32_t v = loaded.arg[a];
    // far, outside memory, illegal; an illegal opcode's handler, hILL, is a number that is
    // itself an opcode byte (the first past the table's), so the opcode is checked too.
    if (o >= NOPCODES || singlehandler(a) != o) return true;
    if (reachesframe(o) && (v < 1 || v > loaded.stackbase)) return true;
    if (opkind[o] == akWORDS && v < 1) return true;
    return !knows(o, v);
}

void effect(int a, int e, int &need, int &grow) {
    int d = 0;
    need = grow = 0;
    for (int w = a; w < e; w++) {
        int o = loaded.op[w];
        int32_t v = loaded.arg[w];
        int pops = oppops[o], pushes = oppushes[o];
        if (opkind[o] == akSERVICE) pops = svcpops(v), pushes = svcpushes(v);
        if (opkind[o] == akWORDS) pops = 0, pushes = v - 1;
        if (opkind[o] == akFRAME) pops = pushes = 0; // checks itself
        d -= pops;
        if (-d > need) need = -d;
        d += pushes;
        if (d > grow) grow = d;
    }
}

plan makeplan(translates knows, bool repeat) {
    plan p;
    const int n = p.n = loaded.ncode;
    p.starts.assign((size_t)n + 2, 0);
    p.stops.assign((size_t)n + 2, 0);
    for (int w = 1; w <= n; w++)
        p.stops[w] = stopword(w, knows) || (pauses.flag[w] & stBREAK);
    // Cases start at 1, at every target, after every jump, call and ret, and at a stop (which
    // runs on the checked path) and the word after it.
    p.starts[1] = 1;
    for (int w = 1; w <= n; w++) {
        int o = loaded.op[w];
        bool goes = o < NOPCODES && (opkind[o] == akJUMP || opkind[o] == akCODE);
        int64_t to = optarget(o, w, loaded.arg[w]);
        if (goes && to >= 1 && to <= n) p.starts[to] = 1;
        if (ends(o) || branches(o) || p.stops[w]) p.starts[w + 1] = 1;
        if (p.stops[w]) p.starts[w] = 1;
    }
    // Each case's words, in address order: a case cut at CASE_MAX words, or at the next start
    // once the repeated words reach their bound, goes on by the dispatch, so the word there
    // starts a case too (a later one).
    p.caseend.assign((size_t)n + 2, 0);
    int64_t words = 0;
    const int64_t bound = repeat ? (int64_t)REPEAT_MAX * n + 4096 : 0;
    for (int w = 1; w <= n; w++) {
        if (!p.starts[w] || p.stops[w]) continue;
        int x = w;
        while (x <= n && !p.stops[x]) {
            if (x - w == CASE_MAX || (x > w && p.starts[x] && words >= bound)) {
                p.starts[x] = 1;
                break;
            }
            words++;
            if (ends(loaded.op[x++])) break;
        }
        p.caseend[(size_t)w] = x;
    }
    // The cases, one per start that the code runs, in address order.
    p.caseof.assign((size_t)n + 2, -1);
    p.takeover.assign((size_t)n + 2, 0);
    for (int w = 1; w <= n; w++)
        if (p.starts[w] && !p.stops[w]) {
            p.caseof[w] = (int32_t)p.first.size();
            p.first.push_back(w);
            p.takeover[w] = 1;
        }
    return p;
}
