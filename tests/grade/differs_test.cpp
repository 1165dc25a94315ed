// Where a case's output goes wrong, for the page's debugger: the byte of the actual output
// at which each compare mode first finds it different, and the step before the word that
// printed it, checked on the machine as the page's worker loads and runs it (vmload).
#include "grade/grade.h"
#include "stackvm/stackvm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct offsetcase {
    int mode;
    const char *expected, *actual;
    int64_t at;
};

TEST(Differs, TheFirstByteThatMakesTheOutputDiffer) {
    const offsetcase table[] = {
        // lines: within the first line that differs; its end when it ends too early; the
        // first byte that is not a blank past the expected lines; none when it is short.
        {cmpLINES, "count 3\nsum 12\n", "count 2\nsum 12\n", 6},
        {cmpLINES, "x\ny\n", "x  \nz\n", 4},
        {cmpLINES, "a b\n", "a  \n", 2},
        {cmpLINES, "ab\n", "a\nb\n", 1},
        {cmpLINES, "ab\n", "a", -1},
        {cmpLINES, "a\nb\n", "a\n\n", -1},
        {cmpLINES, "a\n", "a\n\n \t\n\r x\n", 8},
        {cmpLINES, "a\n", "a \n\n", -2}, // the same: no difference
        // exact: the first byte not the same; none when the output is the expected one cut.
        {cmpEXACT, "ab", "ax", 1},
        {cmpEXACT, "a", "a\n", 1},
        {cmpEXACT, "a\n", "a", -1},
        // numbers: the first byte of the number that differs, or of the first one too many.
        {cmpNUMBERS, "1 2 3", "1 5 3", 2},
        {cmpNUMBERS, "1", "x 1\n-7", 4},
        {cmpNUMBERS, "2 3 1", "count 2\nsum 3\nmean 007", 19},
        {cmpNUMBERS, "1 2", "1", -1},
        // contains: no byte is the one.
        {cmpCONTAINS, "mean 5", "mean 4\n", -1},
    };
    for (const offsetcase &c : table) {
        difference d = compareoutput(c.mode, c.expected, c.actual);
        std::string what = std::string(comparename(c.mode)) + ": " + c.expected + " | " + c.actual;
        if (c.at == -2) {
            EXPECT_TRUE(d.same) << what;
            continue;
        }
        EXPECT_FALSE(d.same) << what;
        EXPECT_EQ(d.at, c.at) << what;
    }
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// printedby: the output of the object file's run on the machine as the page's worker has
// it: loaded by vmload with the case's limits and the check on, run `steps` steps.
std::string printedby(const std::string &obj, const std::string &input, const runlimits &l,
                      int64_t steps) {
    vmsetcheck(1);
    EXPECT_EQ(vmload(obj.data(), (int)obj.size(), (int)l.memory, (int)l.stack, (int)l.turn,
                     (double)l.steps, 0, input.data(), (int)input.size()),
              1);
    std::string out;
    while ((int64_t)vmsteps() < steps &&
           vmrun((double)(steps - (int64_t)vmsteps()), 0, -1, -1) == rsPAUSED) {
        out.append(vmoutput(), (size_t)vmoutlen());
        vmtake();
    }
    out.append(vmoutput(), (size_t)vmoutlen());
    vmtake();
    EXPECT_EQ((int64_t)vmsteps(), steps);
    return out;
}

struct stepcase {
    const char *program; // in tests/grade
    const char *cases;   // a cases file of one case, whose output the program misses
    int64_t at;          // the byte of its output that differs
};

// For each case, the machine before the step found has printed up to that byte but not it,
// and after it has printed it: a number among others, a letter within a string that one
// word prints, a letter of one of two processes that take turns.
TEST(Differs, TheStepThatPrintsIt) {
    const stepcase table[] = {
        {"stats/offbyone.src",
         "=== three\n--- input\n3 4 5 0\n--- output\ncount 3\nsum 12\nmean 4\n", 6},
        {"stats/offbyone.src", "compare numbers\n=== two\n--- input\n3 4 0\n--- output\n2 7 3\n",
         6},
        {"stats/offbyone.src",
         "=== words\n--- input\n3 4 5 0\n--- output\ncount 2\nsum 7\nmedian 3\n", 16},
        {"turns/talk.src", "compare exact\n=== turn7  turn 7\n--- output\naaabababaaab\n", 9},
        {"turns/talk.src", "=== last\n--- output\naaaaaaaaaaaabbbbbbbbbbbc\n", 23},
    };
    fs::path work = fs::path(WORKDIR) / "differs";
    fs::create_directories(work);
    int n = 0;
    for (const stepcase &t : table) {
        fs::path dir = work / std::to_string(++n);
        fs::create_directories(dir);
        fs::path src = fs::path(GRADE_TESTS) / t.program;
        fs::copy_file(src, dir / src.filename(), fs::copy_options::overwrite_existing);
        std::string cmd = "cd " + dir.string() + " && " + COMPILE + " " + src.filename().string() +
                          " -g >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ofstream(dir / "one.cases") << t.cases;
        casesfile f;
        std::string err;
        ASSERT_TRUE(readcases((dir / "one.cases").string(), &f, &err)) << err;
        std::string objpath = (dir / src.filename().replace_extension(".obj")).string();
        subresult r;
        gradecases(f, objpath, OUTPUT_KEPT, &r);
        std::string what = std::string(t.program) + ": " + t.cases;
        ASSERT_EQ(r.cases[0].status, stFAIL) << what;
        ASSERT_TRUE(r.cases[0].outputonly) << what;
        ASSERT_EQ(r.cases[0].differsat, t.at) << what;
        int64_t s = stepofoutput(f, 0, objpath, t.at);
        ASSERT_GE(s, 0) << what;
        std::string obj = slurp(objpath);
        runlimits l = limitsof(f, f.cases[0]);
        std::string before = printedby(obj, f.cases[0].input, l, s);
        std::string after = printedby(obj, f.cases[0].input, l, s + 1);
        EXPECT_EQ(before, r.cases[0].actual.substr(0, before.size())) << what;
        EXPECT_LE((int64_t)before.size(), t.at) << what;
        EXPECT_GT((int64_t)after.size(), t.at) << what;
        EXPECT_EQ(after, r.cases[0].actual.substr(0, after.size())) << what;
    }
}

// A byte the output never reaches: no step.
TEST(Differs, NoStepPastTheOutput) {
    fs::path dir = fs::path(WORKDIR) / "differs" / "past";
    fs::create_directories(dir);
    fs::copy_file(fs::path(GRADE_TESTS) / "turns/talk.src", dir / "talk.src",
                  fs::copy_options::overwrite_existing);
    std::string cmd = "cd " + dir.string() + " && " + COMPILE + " talk.src -g >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ofstream(dir / "one.cases") << "=== one\n--- output\nab\n";
    casesfile f;
    std::string err;
    ASSERT_TRUE(readcases((dir / "one.cases").string(), &f, &err)) << err;
    EXPECT_EQ(stepofoutput(f, 0, (dir / "talk.obj").string(), 25), -1);
    EXPECT_GE(stepofoutput(f, 0, (dir / "talk.obj").string(), 24), 0);
}

} // namespace
