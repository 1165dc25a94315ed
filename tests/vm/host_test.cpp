// The machine as a library: every sample program stepped one instruction at a time through
// the host interface must pass through the same pcs, stack depths and processes as the
// command line's --trace, and end with the same output; breakpoints stop before their pc.
#include "stackvm/stackvm.h"
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// workdir: the folder of one sample program in the work folder, one for each test, since
// ctest runs the tests of this file side by side and each compiles and traces there.
fs::path workdir(const std::string &name) {
    return fs::path(WORKDIR) /
           ("host-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + name);
}

// compiled: the sample program's object file, made by the real compile in the work folder.
std::string compiled(const std::string &name, const char *from = EXAMPLES) {
    fs::path dir = workdir(name);
    fs::create_directories(dir);
    fs::copy_file(fs::path(from) / (name + ".src"), dir / (name + ".src"),
                  fs::copy_options::overwrite_existing);
    std::string cmd = "cd " + dir.string() + " && " + COMPILE + " " + name + ".src >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return slurp(dir / (name + ".obj"));
}

// examples: the sample programs' names; exampleinput: the input a sample program is run
// with, "" for none.
std::vector<std::string> examples() {
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(EXAMPLES))
        if (e.path().extension() == ".src") names.push_back(e.path().stem().string());
    return names;
}
std::string exampleinput(const std::string &name) {
    return slurp(fs::path(EXAMPLES) / (name + ".input"));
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
    fs::path dir = workdir(name);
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
    for (const std::string &name : examples()) {
        SCOPED_TRACE("example " + name);
        std::string obj = compiled(name), input = exampleinput(name);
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

// A run hands its output over a MiB at a time, whatever its budget: it pauses before the
// word after the one whose printing took the output to a MiB. A budget made for fast words
// let a program printing long strings print on until the memory ran out.
TEST(Host, RunsHandTheirOutputOverInParts) {
    const int times = 10000, length = 1000; // 10 MB in all
    std::string obj = prog("fun 2; lit " + std::to_string(times) +
                               "; put 1; again: lit 2000; sys 6; dec 1; get 1; jt again; ret 2",
                           std::string(length, 'x') + std::string(1, '\0'));
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    size_t total = 0;
    int parts = 0, r = rsPAUSED;
    while (r == rsPAUSED && parts < 100) {
        r = vmrun(1e15, 0, -1, -1);
        size_t n = (size_t)vmoutlen();
        if (r == rsPAUSED) {
            EXPECT_GE(n, (size_t)1 << 20);
            EXPECT_LT(n, ((size_t)1 << 20) + length);
            EXPECT_EQ(vmwhy(), 0);
        }
        total += n;
        parts++;
        vmtake();
    }
    EXPECT_EQ(r, rsENDED);
    EXPECT_EQ(total, (size_t)times * length);
    EXPECT_EQ(parts, 10); // nine parts of a MiB and the rest

    // Going back to a step from the start hands it over the same way; looking for the last
    // pause keeps less than a part of it.
    const double last = vmsteps() - 1;
    ASSERT_EQ(vmrestore(0), 0);
    total = 0, parts = 0, r = rsPAUSED;
    while (r == rsPAUSED && vmsteps() < last && parts < 100) {
        r = vmreplay(last, 0);
        EXPECT_LT((size_t)vmoutlen(), ((size_t)1 << 20) + length);
        total += (size_t)vmoutlen();
        parts++;
        vmtake();
    }
    EXPECT_EQ(r, rsPAUSED);
    EXPECT_EQ(vmsteps(), last);
    EXPECT_EQ(total, (size_t)times * length);
    EXPECT_EQ(parts, 10);
    ASSERT_EQ(vmrestore(0), 0);
    EXPECT_EQ(vmlastpause(last, stBREAK), -1);
    EXPECT_EQ(vmsteps(), last);
    EXPECT_LT((size_t)vmoutlen(), (size_t)1 << 20);
}

// A load starts with no error: neither the text nor the place of the last run's.
TEST(Host, LoadClearsTheLastError) {
    std::string bad = prog("fun 1; lit 1; lit 0; div; ret 1");
    ASSERT_EQ(vmload(bad.data(), (int)bad.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    ASSERT_EQ(vmrun(1e6, 0, -1, -1), rsFAILED);
    ASSERT_NE(vmerrpc(), 0);
    std::string good = prog("fun 1; ret 1");
    ASSERT_EQ(
        vmload(good.data(), (int)good.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0), 1);
    EXPECT_STREQ(vmerror(), "");
    EXPECT_EQ(vmerrpc(), 0);
    EXPECT_EQ(vmerrproc(), 0);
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

// The pause table: a program stepped a word at a time gives the pcs and active calls before
// each word; a run with words flagged pauses where that sequence says, for each kind of
// step, and at every breakpoint, with vmwhy telling which.
struct at {
    int pc, calls;
};

std::vector<at> singlesteps(const std::string &obj) {
    std::vector<at> seq;
    EXPECT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    do
        seq.push_back({(int)vmproc(0, pfPC), (int)vmproc(0, pfCALLS)});
    while (vmrun(1, 0, -1, -1) == rsPAUSED);
    return seq;
}

TEST(Host, PausesAtStepsAndBreakpoints) {
    std::string obj = compiled("factorial");
    std::vector<at> seq = singlesteps(obj);
    ASSERT_GT(seq.size(), 1000u);
    // The "statements": every fourth address, and fact's first word (where a call arrives).
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    std::vector<bool> stmt(vmncode() + 2);
    int fact = 0;
    for (const at &x : seq)
        if (x.calls == 2 && !fact) fact = x.pc;
    for (int a = 3; a <= vmncode(); a++)
        stmt[a] = a % 4 == 0 || a == fact;
    auto flagall = [&](int breakat) {
        for (int a = 1; a <= vmncode(); a++)
            vmsetstop(a, (stmt[a] ? stSTEP : 0) | (a == breakat ? stBREAK : 0));
    };
    // Where a step of kind k from sequence index i ends.
    auto ends = [&](int k, size_t i) {
        for (size_t j = i + 1; j < seq.size(); j++) {
            bool s = stmt[seq[j].pc];
            if ((k == stepINTO && s) || (k == stepOVER && s && seq[j].calls <= seq[i].calls) ||
                (k == stepOUT && seq[j].calls < seq[i].calls))
                return j;
        }
        return seq.size();
    };
    flagall(0);
    size_t i = 0;
    const int plan[] = {stepINTO, stepINTO, stepINTO, stepINTO, stepOVER, stepINTO, stepINTO,
                        stepINTO, stepINTO, stepINTO, stepINTO, stepOUT,  stepOVER, stepOVER};
    for (int k : plan) {
        size_t j = ends(k, i);
        ASSERT_LT(j, seq.size());
        vmstepping(k);
        ASSERT_EQ(vmrun(1e9, 0, -1, -1), rsPAUSED) << "step " << k << " from " << i;
        EXPECT_EQ(vmwhy(), stSTEP);
        EXPECT_EQ((int)vmsteps(), (int)j) << "step " << k << " from " << i;
        EXPECT_EQ((int)vmproc(0, pfPC), seq[j].pc);
        i = j;
    }
    // A budget that ends first is no pause of the table; with no step going on, only the
    // breakpoints pause.
    vmstepping(stepOVER);
    EXPECT_EQ(vmrun(1, 0, -1, -1), rsPAUSED);
    EXPECT_EQ(vmwhy(), 0);
    vmstepping(stepNONE);
    flagall(fact);
    int hits = 0;
    while (vmrun(1e9, 0, -1, -1) == rsPAUSED) {
        EXPECT_EQ(vmwhy(), stBREAK);
        EXPECT_EQ((int)vmproc(0, pfPC), fact);
        hits++;
    }
    size_t left = 0;
    for (size_t j = i + 1; j < seq.size(); j++)
        left += seq[j].pc == fact;
    EXPECT_EQ(hits, (int)left);
    EXPECT_EQ(vmwhy(), 0);
    // Two breakpoints, one cleared again; a new load clears them all.
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    vmsetstop(fact, stBREAK);
    vmsetstop(fact + 1, stBREAK);
    EXPECT_EQ(vmrun(1e9, 0, -1, -1), rsPAUSED);
    EXPECT_EQ((int)vmproc(0, pfPC), fact);
    EXPECT_EQ(vmrun(1e9, 0, -1, -1), rsPAUSED);
    EXPECT_EQ((int)vmproc(0, pfPC), fact + 1);
    vmsetstop(fact + 1, 0);
    EXPECT_EQ(vmrun(1e9, 0, -1, -1), rsPAUSED);
    EXPECT_EQ((int)vmproc(0, pfPC), fact);
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    EXPECT_EQ(vmrun(1e9, 0, -1, -1), rsENDED);
    EXPECT_EQ((int)vmsteps(), (int)seq.size()); // a state before each word run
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

// Going back: every sample program run forward in chunks of many sizes, a snapshot due
// after each, the state noted at every chunk's end; then each noted step reached again from
// the snapshot before it, in an order of its own, must show the same registers, processes,
// frames, memory, output and end (at most 300 of them, the last among them), and run on
// from there to the next as the run went on. Snapshots a
// few steps apart, so that the longer programs fill and thin them many times over; a small
// memory, so that the sanitizers' checks of it stay quick.
std::string machine() {
    std::string t = std::to_string((long long)vmsteps()) + " cur " + std::to_string(vmcur());
    for (int s = 0; s < PROC_MAX; s++) {
        if ((int)vmproc(s, pfSTATE) == psFREE) continue;
        t += " |";
        for (int k = pfSTATE; k <= pfCALLS; k++)
            t += " " + std::to_string((long long)vmproc(s, k));
        for (int i = 0; i < (int)vmproc(s, pfCALLS) && i < 50; i++)
            t += " " + std::to_string(vmframe(s, i, ffRETURN)) + "/" +
                 std::to_string(vmframe(s, i, ffCALLERFP));
    }
    return t + " mem " + std::to_string((long long)vmmemhash()) + " err " + vmerror() + " " +
           std::to_string(vmerrpc());
}

// goback: the program loaded (with its snapshots every 3 steps) run forward in chunks of
// many lengths, then steps of the way reached again from the snapshots and run on from
// there: the machine, its error and its output as they were.
void goback() {
    vmsnapgap(3);
    struct seen {
        double steps;
        int r;
        std::string state, output;
    };
    std::vector<seen> marks;
    std::string output;
    int r = rsPAUSED;
    for (int i = 0; r == rsPAUSED && vmsteps() < 100000; i++) {
        output.append(vmoutput(), (size_t)vmoutlen());
        vmtake();
        vmsnap();
        marks.push_back({vmsteps(), r, machine(), output});
        r = vmrun(1 + (i * 7919) % 97, 0, -1, -1);
    }
    output.append(vmoutput(), (size_t)vmoutlen());
    vmtake();
    marks.push_back({vmsteps(), r, machine(), output});
    if (vmsteps() > 100) {
        EXPECT_GT(vmnsnaps(), 1);
    }
    EXPECT_EQ(vmsnapat(0), 0);
    EXPECT_LE(vmsnapbytes(), 256.0 * (1 << 20));
    // The output at each snapshot, as the host keeps it.
    std::map<double, std::string> kept;
    for (const seen &m : marks)
        kept.emplace(m.steps, m.output);
    for (size_t n = 0; n < std::min<size_t>(marks.size(), 300); n++) {
        size_t i = marks.size() - 1 - (n * 104729) % marks.size();
        const seen &m = marks[i];
        double s = vmrestore(m.steps);
        ASSERT_GE(s, 0);
        ASSERT_LE(s, m.steps);
        ASSERT_TRUE(kept.count(s));
        std::string out = kept[s];
        int got = vmreplay(m.steps, 0);
        // An end without a step of its own (the step limit, a fall past the code) comes
        // with the next run.
        if (got == rsPAUSED && m.r != rsPAUSED) got = vmrun(1, 0, -1, -1);
        out.append(vmoutput(), (size_t)vmoutlen());
        vmtake();
        ASSERT_EQ(got, m.r) << "at step " << m.steps;
        ASSERT_EQ(machine(), m.state) << "from the snapshot at " << s;
        ASSERT_EQ(out, m.output) << "at step " << m.steps;
        // And on from there as the run went on, to the next step noted.
        if (i + 1 == marks.size()) continue;
        const seen &next = marks[i + 1];
        got = vmrun(next.steps - m.steps, 0, -1, -1);
        if (got == rsPAUSED && next.r != rsPAUSED) got = vmrun(1, 0, -1, -1);
        out.append(vmoutput(), (size_t)vmoutlen());
        vmtake();
        ASSERT_EQ(got, next.r) << "on to step " << next.steps;
        ASSERT_EQ(machine(), next.state) << "on to step " << next.steps;
        ASSERT_EQ(out, next.output) << "on to step " << next.steps;
    }
}

TEST(Host, GoingBackShowsWhatGoingForwardShowed) {
    for (const std::string &name : examples()) {
        SCOPED_TRACE("example " + name);
        std::string obj = compiled(name), input = exampleinput(name);
        ASSERT_EQ(vmload(obj.data(), (int)obj.size(), 1 << 17, 2048, 7, -1, 0, input.data(),
                         (int)input.size()),
                  1);
        goback();
    }
}

// The same with the check (vmsetcheck), whose tags and objects the snapshots keep too: on
// the examples and on the check's own programs, the refused ones refused again at their step.
TEST(Host, GoingBackWithTheCheck) {
    std::vector<std::pair<std::string, const char *>> progs;
    for (const std::string &name : examples())
        progs.push_back({name, EXAMPLES});
    for (auto &e : fs::directory_iterator(CHECKPROGRAMS))
        if (e.path().extension() == ".src")
            progs.push_back({e.path().stem().string(), CHECKPROGRAMS});
    vmsetcheck(1);
    for (const auto &[name, from] : progs) {
        SCOPED_TRACE(std::string("program ") + name);
        std::string obj = compiled(name, from);
        std::string input = from == std::string(EXAMPLES) ? exampleinput(name) : "";
        ASSERT_EQ(vmload(obj.data(), (int)obj.size(), 1 << 17, 2048, 7, -1, 0, input.data(),
                         (int)input.size()),
                  1);
        goback();
    }
    vmsetcheck(0);
}

// A run whose every pass writes a word in each page of a large memory, so that every
// snapshot's pages are new and the snapshots are thinned by their bytes, again and again:
// a snapshot taken is the last held, at the step the machine stands at (the host keeps the
// output it has printed by then with it), and going back to that step finds it there.
TEST(Host, ASnapshotTakenIsTheLastHeldWhenTheBytesThinThem) {
    fs::path dir = workdir("pages");
    fs::create_directories(dir);
    std::ofstream(dir / "pages.src") << "big[1]\n\nmain()\n  pass = 1\n  while (pass < 30)\n"
                                        "    i = 1024\n    while (i < 4000000)\n"
                                        "      big[i] = big[i] + pass\n      i = i + 1024\n"
                                        "    print(pass, \" \")\n    pass = pass + 1\n";
    std::string cmd = "cd " + dir.string() + " && " + COMPILE + " pages.src >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string obj = slurp(dir / "pages.obj");
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), 1 << 22, STACK_DEFAULT, 100, -1, 0, "", 0), 1);
    vmsnapgap(1);
    std::map<double, std::string> kept{{0.0, ""}};
    std::string output;
    int taken = 0;
    for (int i = 0; vmrun(5000 + (i * 7919) % 20000, 0, -1, -1) == rsPAUSED; i++) {
        output.append(vmoutput(), (size_t)vmoutlen());
        vmtake();
        if (!vmsnap()) continue;
        taken++;
        ASSERT_EQ(vmsnapat(vmnsnaps() - 1), vmsteps()) << "snapshot " << taken;
        kept[vmsteps()] = output;
    }
    EXPECT_LT(vmnsnaps(), taken / 2) << "never thinned";
    // Every snapshot held has the output printed by its step, and runs on to the end with
    // the rest of it.
    output.append(vmoutput(), (size_t)vmoutlen());
    vmtake();
    for (int i = 0; i < vmnsnaps(); i++) {
        double s = vmsnapat(i);
        ASSERT_EQ(vmrestore(s), s);
        ASSERT_TRUE(kept.count(s)) << "a snapshot at " << s << " the host never saw taken";
        std::string out = kept[s];
        while (vmreplay(1e15, 0) == rsPAUSED) {
            out.append(vmoutput(), (size_t)vmoutlen());
            vmtake();
        }
        out.append(vmoutput(), (size_t)vmoutlen());
        vmtake();
        ASSERT_EQ(out, output) << "from the snapshot at " << s;
    }
}

// vmlastpause: the last step before a later one at which the machine stood before a
// statement or a breakpoint, as stepping a word at a time finds it, from every step of a
// run and over windows of several lengths; the breakpoints that it passes do not stop
// vmreplay.
TEST(Host, LastPauseBeforeAStep) {
    std::string obj = compiled("factorial");
    std::vector<at> seq = singlesteps(obj);
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0),
              1);
    std::vector<int> flag(vmncode() + 2);
    for (int a = 3; a <= vmncode(); a++) {
        flag[a] = (a % 5 == 0 ? stSTEP : 0) | (a % 23 == 0 ? stBREAK : 0);
        vmsetstop(a, flag[a]);
    }
    vmsnapgap(50);
    while (vmrun(1000, 0, -1, -1) == rsPAUSED || vmwhy() != 0)
        vmsnap();
    ASSERT_EQ((size_t)vmsteps(), seq.size());
    for (int flags : {stSTEP | stBREAK, (int)stBREAK, (int)stSTEP}) {
        for (size_t k = 1; k < seq.size(); k += 37) {
            for (size_t w : {1, 10, 300}) {
                size_t lo = k > w ? k - w : 0;
                long long want = -1;
                for (size_t j = lo; j < k; j++)
                    if (flag[seq[j].pc] & flags) want = (long long)j;
                vmrestore((double)lo);
                ASSERT_EQ(vmreplay((double)lo, 0), rsPAUSED);
                ASSERT_EQ((size_t)vmsteps(), lo);
                EXPECT_EQ((long long)vmlastpause((double)k, flags), want)
                    << "flags " << flags << " from " << lo << " to " << k;
            }
        }
    }
}

// The library prints nothing of its own: a load error is vmloaderror's text, which the
// command line prints after "stackvm: " (the same bytes as `stackvm FILE`), and a trace
// captured through vmload goes to vmtrace, not to standard error.
TEST(Host, LoadErrorsAreTheHostsToPrint) {
    const struct {
        const char *name;
        std::string obj;
    } cases[] = {
        {"magic", "123\n"},
        {"cut", prog("fun 1; ret 1").substr(0, 12)},
        {"number", "420042\n1 x\n"},
        {"memory", prog("fun 1; ret 1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = std::string(c.name) == "memory" ? "--memory 3" : "";
        Result r = runvm(c.name, c.obj, args);
        ASSERT_EQ(r.status, 2) << r.cmd;
        int mem = args.empty() ? MEMORY_DEFAULT : 3;
        testing::internal::CaptureStderr();
        int ok = vmload(c.obj.data(), (int)c.obj.size(), mem, STACK_DEFAULT, 100, -1, 0, "", 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ok, 0);
        // The command line names its file where vmload names "program.obj".
        std::string line = "stackvm: " + std::string(vmloaderror()) + "\n";
        std::string file = r.cmd.substr(r.cmd.rfind(' ', r.cmd.find(".obj")) + 1);
        file = file.substr(0, file.find(".obj") + 4);
        std::string want = r.err;
        for (size_t at; (at = want.find(file)) != std::string::npos;)
            want.replace(at, file.size(), "program.obj");
        EXPECT_EQ(line, want);
    }
    std::string good = prog("fun 1; ret 1");
    ASSERT_EQ(
        vmload(good.data(), (int)good.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 0, "", 0), 1);
    EXPECT_STREQ(vmloaderror(), "");
}

// vmtrace: every sample program with a trace under a MiB, traced through vmload and run in
// chunks, gives byte for byte what `stackvm --trace` prints on standard error, and nothing
// goes to standard error meanwhile.
TEST(Host, TraceGoesToTheHost) {
    for (const std::string &name : examples()) {
        SCOPED_TRACE("example " + name);
        std::string obj = compiled(name), input = exampleinput(name);
        testing::internal::CaptureStderr();
        ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 1,
                         input.data(), (int)input.size()),
                  1);
        std::string got;
        int r;
        do {
            r = vmrun(997, 0, -1, -1);
            got.append(vmtrace(), (size_t)vmtracelen());
            vmtaketrace();
        } while (r == rsPAUSED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (got.size() > (1 << 20)) continue; // the next test hands a long trace over
        traced(name, input);
        EXPECT_EQ(got, slurp(workdir(name) / "trace"));
    }
}

// A traced run hands its trace over a MiB at a time, as it does its output: vmrun pauses
// once it holds that much, long before its budget.
TEST(Host, TraceIsHandedOverAMiBAtATime) {
    std::string obj = prog("fun 1; top: jmp top");
    ASSERT_EQ(vmload(obj.data(), (int)obj.size(), MEMORY_DEFAULT, STACK_DEFAULT, 100, -1, 1, "", 0),
              1);
    for (int part = 0; part < 3; part++) {
        ASSERT_EQ(vmrun(1e9, 0, -1, -1), rsPAUSED);
        EXPECT_EQ(vmwhy(), 0);
        EXPECT_GE(vmtracelen(), 1 << 20);
        EXPECT_LT(vmtracelen(), (1 << 20) + 100);
        EXPECT_LT(vmsteps(), 1e6 * (part + 1));
        vmtaketrace();
    }
    // A restore drops what was not taken: it belongs to the run it goes back from.
    ASSERT_EQ(vmrun(5, 0, -1, -1), rsPAUSED);
    EXPECT_GT(vmtracelen(), 0);
    ASSERT_EQ(vmrestore(0), 0);
    EXPECT_EQ(vmtracelen(), 0);
}

} // namespace
