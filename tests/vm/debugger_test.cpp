// The debugger's core (stackvm/debugger.h) on every sample program and run program, compiled
// with -g by the real compile: every stop going forward is reached again going back, with
// the same view (frames, locals, globals, processes, memory), by statement and by
// instruction; a watch going back stops where going forward it stopped, with the same values.
#include "stackvm/debugger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct prog {
    std::string name, obj, input;
};

// programs: each sample program and run program compiled with -g in a work folder of its
// own, with its input (NAME.input, or the run program's "// input:" lines). The folder is
// the test's own too: the tests run side by side, and one compiling over another's object
// file would hand it half a file.
std::vector<prog> programs() {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<fs::path> srcs;
    for (auto &e : fs::directory_iterator(EXAMPLES))
        if (e.path().extension() == ".src") srcs.push_back(e.path());
    for (auto &e : fs::recursive_directory_iterator(RUNDIR))
        if (e.path().extension() == ".src") srcs.push_back(e.path());
    std::sort(srcs.begin(), srcs.end());
    std::vector<prog> out;
    for (const fs::path &src : srcs) {
        std::string name = src.parent_path().filename().string() + "-" + src.stem().string();
        fs::path dir = fs::path(WORKDIR) / ("debugger-" + test + "-" + name);
        fs::create_directories(dir);
        fs::copy_file(src, dir / src.filename(), fs::copy_options::overwrite_existing);
        std::string cmd = "cd " + dir.string() + " && " + COMPILE + " " + src.filename().string() +
                          " -g >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) continue; // a run program of compile's errors
        std::string input = slurp(src.parent_path() / (src.stem().string() + ".input"));
        std::istringstream lines(slurp(src));
        for (std::string l; std::getline(lines, l);)
            if (l.compare(0, 10, "// input: ") == 0) input += l.substr(10) + "\n";
        out.push_back({name, (dir / (src.stem().string() + ".obj")).string(), input});
    }
    return out;
}

// view: all that the debugger shows where the machine stands.
std::string view() {
    std::string v = "step " + std::to_string(dbgsteps()) + " state " + std::to_string(dbgstate()) +
                    " pc " + std::to_string(dbgpc()) + " process " + std::to_string(dbgnumber()) +
                    "\n";
    for (const dbgproc &p : dbgprocs()) {
        v += "process " + std::to_string(p.number) + " " + std::to_string(p.state) + "\n";
        if (p.state == psENDED) continue;
        for (const dbgframe &f : dbgframes(p.slot)) {
            v += "  " + dbgframename(f) + ":";
            for (const dbgvar &l : dbglocals(f))
                v += " " + l.name + "=" + std::to_string(l.value);
            v += "\n";
        }
    }
    for (const dbgvar &g : dbgglobals())
        v += g.name + "=" + std::to_string(g.value) + " ";
    char hash[32];
    snprintf(hash, sizeof hash, "%.0f", vmmemhash());
    return v + "\nmemory " + hash + "\n" + dbgerror();
}

constexpr int STOPS_MAX = 800; // stops followed in a program; past them it goes on at once

runoptions options() {
    runoptions o;
    o.maxsteps = 2000000;
    return o;
}

// The forward stops of one motion to the end, then the same motion backwards from the end:
// each stop reached again with the same view, in the reverse order, down to the start; true
// when the program was followed whole.
bool backagain(const prog &p, int how) {
    SCOPED_TRACE(p.name + " (stackvm --debug " + p.obj + ")");
    std::string note;
    EXPECT_TRUE(dbgload(p.obj.c_str(), nullptr, 1 << 16, 1024, options(), p.input, &note));
    EXPECT_TRUE(dbghasmap());
    std::vector<std::string> seen{view()};
    dbgstop st;
    while ((int)seen.size() < STOPS_MAX) {
        st = dbggo(how);
        if (st.why == whyEND || st.why == whyERROR) break;
        EXPECT_EQ(st.why, whySTEP);
        if (st.why != whySTEP) return false;
        seen.push_back(view());
    }
    if (st.why != whyEND && st.why != whyERROR) return false; // too long to follow whole
    std::string end = view();
    for (size_t i = seen.size() - 1; i > 0; i--) {
        st = dbggo(goBACK + how);
        EXPECT_EQ(st.why, whySTEP) << "going back to stop " << i;
        EXPECT_EQ(view(), seen[i]) << "going back to stop " << i;
        if (view() != seen[i]) return true;
    }
    st = dbggo(goBACK + how);
    EXPECT_EQ(st.why, whySTART);
    EXPECT_EQ(view(), seen[0]);
    // And forward again to the end: the same stops.
    for (size_t i = 1; i < seen.size(); i++) {
        dbggo(how);
        EXPECT_EQ(view(), seen[i]) << "forward again to stop " << i;
        if (view() != seen[i]) return true;
    }
    dbggo(how);
    EXPECT_EQ(view(), end);
    return true;
}

TEST(Debugger, EveryStepReachedAgainBackwards) {
    std::vector<prog> ps = programs();
    ASSERT_GT(ps.size(), 30u);
    size_t whole = 0;
    for (const prog &p : ps)
        whole += backagain(p, goSTEP);
    EXPECT_GT(whole, ps.size() * 3 / 4);
}

TEST(Debugger, EveryInstructionReachedAgainBackwards) {
    int followed = 0;
    for (const prog &p : programs()) {
        std::string note;
        ASSERT_TRUE(dbgload(p.obj.c_str(), nullptr, 1 << 16, 1024, options(), p.input, &note));
        // The short ones whole, a word at a time.
        while (dbgstate() == rsPAUSED && dbgsteps() < 1500)
            dbggo(goSTEPI);
        if (dbgstate() == rsPAUSED) continue;
        followed += backagain(p, goSTEPI);
    }
    EXPECT_GT(followed, 10);
}

// A watch on each global scalar in turn: the stops going back from the end are the stops
// going forward, the same values before and after, down to the start.
TEST(Debugger, WatchGoingBackFindsTheLastWrite) {
    int watched = 0;
    for (const prog &p : programs()) {
        std::string note;
        ASSERT_TRUE(dbgload(p.obj.c_str(), nullptr, 1 << 16, 1024, options(), p.input, &note));
        for (const dbgvar &g : dbgglobals()) {
            if (g.array) continue;
            SCOPED_TRACE(p.name + ": watch " + g.name);
            dbggoto(0);
            std::string err;
            int id = dbgwatchset(g.name, 0, &err);
            ASSERT_NE(id, 0) << err;
            std::vector<std::pair<std::string, dbgstop>> seen;
            dbgstop st;
            for (;;) {
                st = dbggo(goCONTINUE);
                if (st.why != whyWATCH) break;
                EXPECT_EQ(st.id, id);
                EXPECT_NE(st.before, st.after);
                seen.push_back({view(), st});
            }
            ASSERT_TRUE(st.why == whyEND || st.why == whyERROR);
            for (size_t i = seen.size(); i-- > 0;) {
                st = dbggo(goBACK + goCONTINUE);
                ASSERT_EQ(st.why, whyWATCH) << "back to write " << i;
                EXPECT_EQ(st.before, seen[i].second.before);
                EXPECT_EQ(st.after, seen[i].second.after);
                ASSERT_EQ(view(), seen[i].first);
            }
            EXPECT_EQ(dbggo(goBACK + goCONTINUE).why, whySTART);
            dbgwatchdelete(id);
            watched += !seen.empty();
        }
    }
    EXPECT_GT(watched, 3);
}

} // namespace
