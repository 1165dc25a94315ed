// A run's entry points: which path runs the loaded program, and the error line at its end
// (with a map, the error's place and call chain after it).
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/map.h"
#include "stackvm/wasm.h"

#include <cstdio>

runoptions options;
fault lasterror;
const uint8_t *pausewords;
dispatchtable dispatch;

bool fastpath(const runoptions &o) {
    return !o.tracing && o.maxsteps < 0 && !loaded.haslaunch && !o.checking;
}

// A checked run keeps to the tagged loop: the page's translated code carries no tags.
int resume(int64_t budget, int breakpc, int breakslot, int breakdepth) {
    if (lasterror.text[0] != 0) return rsFAILED;
    if (procs.nlive == 0) return rsENDED;
    if (options.checking) return runtagged(budget, breakpc, breakslot, breakdepth);
    int r = jitresume(budget, breakpc, breakslot, breakdepth);
    return r >= 0 ? r : runchecked(budget, breakpc, breakslot, breakdepth);
}

int run(const runoptions &o) {
    startio();
    start(o);
    int r = fastpath(o)  ? runfast()
            : o.checking ? runtagged(INT64_MAX, 0, -1, -1)
                         : runchecked(INT64_MAX, 0, -1, -1);
    if (r != rsFAILED) return 0;
    if (lasterror.proc == 0)
        fprintf(stderr, "stackvm: %s at pc %d\n", lasterror.text, lasterror.pc);
    else
        fprintf(stderr, "stackvm: %s at pc %d in process %lld\n", lasterror.text, lasterror.pc,
                (long long)lasterror.proc);
    // With a map: the error's place and source line, and the calls that led there.
    if (srcmap.loaded) {
        std::vector<int32_t> sites = callsites(procs.running);
        std::string place = errorplace(lasterror.pc, (int64_t)sites.size(),
                                       [&](int64_t k) { return sites[(size_t)k]; });
        fputs(place.c_str(), stderr);
    }
    return 1;
}
