// A run's entry points: which path runs the loaded program, and the error line at its end
// as the command line prints it (with a map, the error's place and call chain after it).
#include "codegen/opcodes.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/map.h"
#include "stackvm/native.h"
#include "stackvm/plan.h"
#include "stackvm/wasm.h"

#include <algorithm>
#include <cstdio>

runoptions options;
fault lasterror;
const uint8_t *pausewords;
dispatchtable dispatch;

bool fastpath(const runoptions &o) {
    return !o.tracing && o.maxsteps < 0 && !loaded.haslaunch && !o.checking;
}

// jitresume: the page's translated code in place of the checked path's loop, for as long
// as it can stand in: up to the budget, the step limit, a pause, or a word it leaves to the
// checked path, which then runs from there to the next word the code takes over at
// (pausewords).
int jitresume(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    bool steps = pauses.kind != stepNONE;
    jitfunction code = steps ? jitstep : jitrun;
    if (!code || options.tracing || loaded.haslaunch || breakslot > 0) return -1;
    // A step out that a return has already ended pauses at the next word, whatever it is:
    // the code looks for that end only where a return arrives.
    if (pauses.kind == stepOUT && procs.row[0].calls < pauses.calls) return -1;
    const plan &pl = jitplan(steps);
    const int n = loaded.ncode;
    if (pl.n != n) return -1;
    if (breakpc < 0 || breakpc > n + 1) return -1;
    // The pause must be one the code stops at: a word it stops at anyway, or a return point.
    bool returnpoint = breakpc > 1 && breakpc <= n && loaded.op[breakpc - 1] == opcall;
    if (breakpc != 0 && !pl.stops[breakpc] && !returnpoint) return -1;
    jitpausepc = returnpoint && !pl.stops[breakpc] ? breakpc : 0;
    jitpausedepth = breakdepth;
    const int64_t limit = options.maxsteps < 0 ? INT64_MAX : options.maxsteps;
    const process &p = procs.row[0];
    int64_t ran = 0;
    for (;;) {
        // As the checked path's fetch: a fall past the last word fails before a pause.
        if (p.pc == n + 1) break;
        if (ran >= budget) return rsPAUSED;
        if (ran > 0 &&
            ((breakpc != 0 && p.pc == breakpc && (breakdepth < 0 || p.calls == breakdepth)) ||
             (pauses.active() && (pauses.why = pausehere(p.pc, p.calls)) != 0) || outfull))
            return rsPAUSED;
        int64_t give = std::min(budget - ran, limit - procs.steps);
        if (give > 0) {
            int g = (int)std::min<int64_t>(give, 1 << 30);
            int did = g - code(g);
            procs.steps += did;
            ran += did;
            if (did > 0) continue;
        }
        // The word at pc on the checked path (at the step limit, its fetch fails), and the
        // words after it up to one the code takes over at or a pause.
        int64_t before = procs.steps;
        pausewords = pl.takeover.data();
        int r = runchecked(give > 0 ? give : 1, breakpc, 0, breakdepth);
        pausewords = nullptr;
        ran += procs.steps - before;
        if (r != rsPAUSED) return r;
    }
    return runchecked(budget - ran, breakpc, breakslot, breakdepth);
}

// A checked run keeps to the tagged loop: the page's translated code carries no tags.
int resume(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    if (lasterror.text[0] != 0) return rsFAILED;
    if (procs.nlive == 0) return rsENDED;
    if (options.checking) return runtagged(budget, breakpc, breakslot, breakdepth);
    int r = jitresume(budget, breakpc, breakslot, breakdepth);
    return r >= 0 ? r : runchecked(budget, breakpc, breakslot, breakdepth);
}

#ifdef STACKVM_NATIVE
// The check's tags are the tagged loop's alone: a checked run never takes native code.
bool nativepath(const runoptions &o) {
    return !o.interp && !o.tracing && !loaded.haslaunch && !o.checking &&
           loaded.ncode <= NATIVE_MAX;
}
bool nativeasm(std::string &text) { return nativemake(&text); }
#else
// No translator for this processor: the interpreter runs every program.
bool nativepath(const runoptions &) { return false; }
bool nativeasm(std::string &) { return false; }
bool nativemake(std::string *) { return false; }
int nativerun() { return rsFAILED; }
#endif

int run(const runoptions &o) {
    startio();
    start(o);
    int r;
    if (nativepath(o))
        r = nativerun();
    else
        r = fastpath(o)  ? runfast()
            : o.checking ? runtagged(INT64_MAX, 0, -1, -1)
                         : runchecked(INT64_MAX, 0, -1, -1);
    return r == rsFAILED ? 1 : 0;
}

std::string errorreport() {
    if (lasterror.text[0] == 0) return "";
    char line[sizeof lasterror.text + 80];
    if (lasterror.proc == 0)
        snprintf(line, sizeof line, "stackvm: %s at pc %d\n", lasterror.text, lasterror.pc);
    else
        snprintf(line, sizeof line, "stackvm: %s at pc %d in process %lld\n", lasterror.text,
                 lasterror.pc, (long long)lasterror.proc);
    std::string out = line;
    // With a map: the error's place and source line, and the calls that led there.
    if (srcmap.loaded) {
        std::vector<int32_t> sites = callsites(procs.running);
        out += errorplace(lasterror.pc, (int64_t)sites.size(),
                          [&](int64_t k) { return sites[(size_t)k]; });
    }
    return out;
}
