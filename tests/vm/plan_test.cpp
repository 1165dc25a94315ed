// The translators' plan (stackvm/plan.h) on hand-assembled programs: which words start the
// cases of the translated code, which are left to the checked path, where each case ends,
// and which the checked path hands back at.
#include "codegen/opcodes.h"
#include "stackvm/machine.h"
#include "stackvm/plan.h"
#include "stackvm/stackvm.h"
#include "stackvm/wasmemit.h"
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// planof: the plan of obj, loaded, for a translator that knows what knows says, with a
// breakpoint at each address of breaks.
plan planof(const std::string &obj, translates knows, const std::vector<int> &breaks = {}) {
    EXPECT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    for (int a : breaks)
        vmsetstop(a, stBREAK);
    return makeplan(knows);
}

// words: the addresses 1..n where v is set, as "1 3 6".
template <typename T> std::string words(const std::vector<T> &v, int n) {
    std::string s;
    for (int w = 1; w <= n; w++)
        if (v[(size_t)w]) s += (s.empty() ? "" : " ") + std::to_string(w);
    return s;
}
// ends: each case's first word and the word after its last, as "1-2 3-12".
std::string caseends(const plan &p) {
    std::string s;
    for (int32_t w : p.first)
        s +=
            (s.empty() ? "" : " ") + std::to_string(w) + "-" + std::to_string(p.caseend[(size_t)w]);
    return s;
}

bool all(int, int32_t) { return true; }
bool nomul(int o, int32_t v) { return o != opmul && wasmknows(o, v); }

struct PlanCase {
    const char *name;
    std::string body; // main's words, from address 3 (prog: call 3; sys 13 before)
    translates knows;
    std::vector<int> breaks;
    const char *starts, *stops, *cases; // cases: first-end of each case
};

TEST(Plan, StartsStopsAndCases) {
    // A counting loop: 3 fun, 4 lit, 5 put, 6 get (the loop), 7 lit, 8 lt, 9 jf, 10 inc,
    // 11 jmp, 12 get (after it), 13 sys 1, 14 ret.
    const std::string loop = "fun 2; lit 0; put 1; top: get 1; lit 3; lt; jf out; inc 1; "
                             "jmp top; out: get 1; sys 1; ret 2";
    const PlanCase cases[] = {
        // Cases start at 1, at every target, after every jump, call and ret; the word after
        // a stop (sys 13, which ends the program) starts one too. A conditional jump does not
        // end a case: the case of 3 runs through it to the jmp.
        {"loop", loop, wasmknows, {}, "1 2 3 6 10 12", "2", "1-2 3-12 6-12 10-12 12-15"},
        // A breakpoint is a stop: its word a start, run on the checked path, and the next
        // word a start where the code takes over.
        {"breakpoint",
         loop,
         wasmknows,
         {7},
         "1 2 3 6 7 8 10 12",
         "2 7",
         "1-2 3-7 6-7 8-12 10-12 12-15"},
        // A word the translator does not know goes to the checked path.
        {"unknown",
         "lit 2; lit 3; mul; sys 1; ret 1",
         nomul,
         {},
         "1 2 3 5 6",
         "2 5",
         "1-2 3-5 6-8"},
        {"known", "lit 2; lit 3; mul; sys 1; ret 1", wasmknows, {}, "1 2 3", "2", "1-2 3-8"},
        // Frame offsets out of range (0, and past the stack's base), fun 0, a jump out of
        // the code, a ld outside memory, an illegal opcode (word 22: array), and services
        // that end or start processes or yield, for this translator.
        {"failing",
         "get 0; put 100000; fun 0; jmp 1000; ld -1; word 22; sys 15; ret 1",
         wasmknows,
         {},
         "1 2 3 4 5 6 7 8 9 10",
         "2 3 4 5 6 7 8 9",
         "1-2 10-11"},
        // Only the range that reachesframe proves: ref's offset reads nothing and is no stop.
        {"ref", "ref 0; sys 1; ret 1", wasmknows, {}, "1 2 3", "2", "1-2 3-6"},
        // A translator that knows every word: sys 13 too runs in the code, so nothing stops
        // and the case after the call at 1 runs from 2 to main's ret.
        {"allknown", "sys 16; sys 1; ret 1", all, {}, "1 2 3", "", "1-2 2-6 3-6"},
    };
    for (const PlanCase &c : cases) {
        plan p = planof(prog(c.body), c.knows, c.breaks);
        int n = p.n;
        EXPECT_EQ(words(p.starts, n), c.starts) << c.name;
        EXPECT_EQ(words(p.stops, n), c.stops) << c.name;
        EXPECT_EQ(caseends(p), c.cases) << c.name;
        // The checked path hands back at exactly the starts that are not stops, each the first
        // word of its case.
        for (int w = 1; w <= n; w++) {
            EXPECT_EQ(p.takeover[(size_t)w] != 0, p.starts[(size_t)w] && !p.stops[(size_t)w])
                << c.name << " at " << w;
            if (p.takeover[(size_t)w])
                EXPECT_EQ(p.first[(size_t)p.caseof[(size_t)w]], w) << c.name << " at " << w;
            else
                EXPECT_EQ(p.caseof[(size_t)w], -1) << c.name << " at " << w;
        }
    }
}

// A straight run longer than CASE_MAX is cut there: the word after the cut starts a case of
// its own, which the dispatch reaches.
TEST(Plan, LongRunsAreCut) {
    std::string body;
    for (int i = 0; i < CASE_MAX + 10; i++)
        body += "lit 1; ";
    body += "ret 1";
    plan p = planof(prog(body, "", {}), wasmknows);
    const int cut = 3 + CASE_MAX;
    EXPECT_EQ(caseends(p), "1-2 3-" + std::to_string(cut) + " " + std::to_string(cut) + "-" +
                               std::to_string(p.n + 1));
    EXPECT_EQ(words(p.starts, p.n), "1 2 3 " + std::to_string(cut));
}

} // namespace
