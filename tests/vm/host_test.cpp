// The machine as a library: every sample program stepped one instruction at a time through
// the host interface must pass through the same pcs, stack depths and processes as the
// command line's --trace, and end with the same output; breakpoints stop before their pc.
#include "stackvm/stackvm.h"
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// compiled: the sample program's object file, made by the real compile in the work folder.
std::string compiled(const std::string &name) {
    fs::path dir = fs::path(WORKDIR) / ("host-" + name);
    fs::create_directories(dir);
    fs::copy_file(fs::path(EXAMPLES) / (name + ".src"), dir / (name + ".src"),
                  fs::copy_options::overwrite_existing);
    std::string cmd = "cd " + dir.string() + " && " + COMPILE + " " + name + ".src >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return slurp(dir / (name + ".obj"));
}

// state: "pc depth" of the process about to run, and its number once a second exists,
// as a trace line has them.
std::string state(bool numbered) {
    int s = vmcur();
    std::string t = std::to_string((int)vmproc(s, pfPC)) + " " +
                    std::to_string((int)(vmproc(s, pfSP) - vmproc(s, pfBASE) + 1));
    if (numbered) t += " " + std::to_string((long long)vmproc(s, pfNUMBER));
    return t;
}

// traced: the same fields from each line of `stackvm --trace`.
std::vector<std::string> traced(const std::string &name, const std::string &input) {
    fs::path dir = fs::path(WORKDIR) / ("host-" + name);
    std::ofstream(dir / "in", std::ios::binary) << input;
    std::string cmd = std::string(STACKVM) + " --trace " + (dir / (name + ".obj")).string() + " <" +
                      (dir / "in").string() + " >/dev/null 2>" + (dir / "trace").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::string> lines;
    std::istringstream s(slurp(dir / "trace"));
    for (std::string l; std::getline(s, l);) {
        std::string f[4];
        std::istringstream ls(l);
        int n = 0;
        while (n < 4 && std::getline(ls, f[n], '\t'))
            n++;
        lines.push_back(f[0] + " " + f[2] + (n == 4 ? " " + f[3] : ""));
    }
    return lines;
}

TEST(Host, StepsAsTheTraceShows) {
    for (auto &e : fs::directory_iterator(EXAMPLES)) {
        if (e.path().extension() != ".src") continue;
        std::string name = e.path().stem().string();
        SCOPED_TRACE("example " + name);
        std::string obj = compiled(name), input;
        if (fs::exists(fs::path(EXAMPLES) / (name + ".input")))
            input = slurp(fs::path(EXAMPLES) / (name + ".input"));
        std::vector<std::string> want = traced(name, input);
        ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0,
                         input.data(), (int)input.size()),
                  1);
        std::vector<std::string> got;
        int r = rsPAUSED;
        while (r == rsPAUSED && got.size() <= want.size()) {
            // A line names the process from the line after process 1's creation on.
            bool numbered = got.size() < want.size() &&
                            std::count(want[got.size()].begin(), want[got.size()].end(), ' ') == 2;
            got.push_back(state(numbered));
            r = vmrun(1, 0, -1, -1);
        }
        EXPECT_EQ(r, rsENDED) << vmerror();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(got[i], want[i]) << "instruction " << i + 1;
        EXPECT_EQ(std::string(vmoutput(), (size_t)vmoutlen()),
                  slurp(fs::path(EXAMPLES) / (name + ".expected")));
        vmtake();
    }
}

// factorial: a breakpoint at fact's first word stops before it at every call, 79 in all
// (fact(0) and fact(1) call it once, fact(n) n times); a break at the first call's return
// address with main's depth steps over that call's whole recursion.
TEST(Host, Breakpoints) {
    std::string obj = compiled("factorial");
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    // Step until the first call from main has begun: fact's first word and the call's pc.
    int target = 0, callpc = 0;
    while (!target && vmrun(1, 0, -1, -1) == rsPAUSED)
        if ((int)vmproc(0, pfCALLS) == 2) {
            target = (int)vmproc(0, pfPC);
            callpc = vmframe(0, 0, ffRETURN) - 1;
        }
    ASSERT_GT(target, 0);
    int calls = 1;
    while (vmrun(1e9, target, -1, -1) == rsPAUSED) {
        EXPECT_EQ((int)vmproc(0, pfPC), target);
        EXPECT_GE((int)vmproc(0, pfCALLS), 2);
        calls++;
    }
    EXPECT_EQ(calls, 79);
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    EXPECT_EQ(vmrun(1e9, callpc + 1, 0, 1), rsPAUSED);
    EXPECT_EQ((int)vmproc(0, pfPC), callpc + 1);
    EXPECT_EQ((int)vmproc(0, pfCALLS), 1);
    EXPECT_EQ(std::string(vmoutput(), (size_t)vmoutlen()), "0! = "); // printed before fact(0)
}

// The handlers a host reads are the command line's: vmhandler's fast path as `stackvm
// --handlers` lists them, its checked path (every word alone) as `stackvm --trace
// --handlers` does. A program that can start processes always runs on the checked path, so
// --handlers lists single handlers for it whatever the options.
TEST(Host, HandlersAsTheCommandLineListsThem) {
    for (std::string name : {"sieve", "pingpong"}) {
        SCOPED_TRACE("example " + name);
        std::string obj = compiled(name);
        std::vector<std::string> fast = handlers(name, obj);
        std::vector<std::string> checked = handlers(name + "-checked", obj, "--trace");
        ASSERT_EQ(
            vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
            1);
        ASSERT_EQ((int)fast.size(), vmncode() + 1);
        int fused = 0;
        for (int a = 1; a <= vmncode(); a++) {
            SCOPED_TRACE("address " + std::to_string(a));
            EXPECT_EQ(vmhandler(a, 0), checked[a]);
            EXPECT_EQ(checked[a].rfind("fused", 0), std::string::npos);
            if (name == "pingpong")
                EXPECT_EQ(fast[a], checked[a]);
            else
                EXPECT_EQ(vmhandler(a, 1), fast[a]);
            fused += std::string(vmhandler(a, 1)).rfind("fused", 0) == 0;
        }
        EXPECT_GT(fused, 0);
        EXPECT_STREQ(vmhandler(0, 1), "");
        EXPECT_STREQ(vmhandler(vmncode() + 1, 0), "");
    }
}

} // namespace
