// The native path against the interpreter, in process: every sample and run program, and a
// few hand-assembled ones that fail at each kind of word, run with a step limit at every
// word of their first thousands of steps and at a spread of steps after: output, status,
// the error and its place, the steps run and the registers and memory where the run
// stopped must be the interpreter's (the checked path's, which a step limit takes).
#include "stackvm/machine.h"
#include "stackvm/native.h"
#include "stackvm/stackvm.h"
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// What a run left: all that a user or a host can see of it.
struct outcome {
    int status;
    std::string out, err;
    int64_t steps;
    int pc, sp, fp, calls;
    uint64_t memory; // a hash of data memory
    bool operator==(const outcome &) const = default;
};
std::ostream &operator<<(std::ostream &s, const outcome &o) {
    return s << "status " << o.status << ", " << o.steps << " steps, pc " << o.pc << " sp " << o.sp
             << " fp " << o.fp << " calls " << o.calls << ", memory " << o.memory << ", error '"
             << o.err << "', output '" << o.out.substr(0, 200) << "'";
}

// runwith: the native runs are translated at once, or after the first after instructions.
outcome runwith(const std::string &obj, const std::string &input, int64_t maxsteps, bool interp,
                int64_t after = 0) {
    // A small memory, where the programs fit, keeps the hash of memory cheap.
    if (!loadtext("t.obj", obj.data(), obj.size(), 1 << 16, STACK_DEFAULT)) {
        EXPECT_TRUE(loadtext("t.obj", obj.data(), obj.size(), MEMORY_DEFAULT, STACK_DEFAULT))
            << vmloaderror();
    }
    setinput(input.data(), input.size());
    outcome r;
    captureoutput(&r.out);
    runoptions o;
    o.maxsteps = maxsteps;
    o.interp = interp;
    o.translateafter = after;
    r.status = run(o);
    flushoutput();
    captureoutput(nullptr);
    r.err = errorreport();
    r.steps = procs.steps;
    const process &p = procs.row[procs.running];
    r.pc = p.pc, r.sp = p.sp, r.fp = p.fp, r.calls = p.calls;
    r.memory = std::hash<std::string_view>{}(
        std::string_view((const char *)loaded.mem, sizeof(int32_t) * (size_t)loaded.memsize));
    return r;
}

// compare: the program run on both paths with no limit, then with a limit at every step up
// to dense and at about spread more steps after, up to its end.
void compare(const std::string &name, const std::string &obj, const std::string &input,
             int64_t dense = 3000, int64_t spread = 200) {
    // The interpreter's fast path counts no steps and keeps no pc at the end: the run to
    // compare with is the checked path's, under a limit past the end.
    // A program that does not end within LONGRUN steps is held to that limit.
    constexpr int64_t LONGRUN = 5000000;
    outcome whole = runwith(obj, input, LONGRUN, true);
    bool ended = whole.err.find("step limit reached") == std::string::npos;
    EXPECT_EQ(runwith(obj, input, ended ? -1 : LONGRUN, false), whole)
        << name << (ended ? " without a step limit" : " at the long run's limit");
    // Translated in the middle of the run, from where the checked path stood.
    EXPECT_EQ(runwith(obj, input, ended ? -1 : LONGRUN, false, whole.steps / 2), whole)
        << name << " translated after " << whole.steps / 2 << " steps";
    // A long run gets fewer limits past the dense ones: some 20 million steps in all.
    int64_t end = whole.steps + 1;
    spread = std::clamp<int64_t>(20000000 / end, 4, spread);
    int64_t stride = std::max<int64_t>(1, (end - dense) / spread);
    for (int64_t k = 0; k <= end; k += k < dense ? 1 : stride) {
        outcome interp = runwith(obj, input, k, true), native = runwith(obj, input, k, false);
        ASSERT_EQ(native, interp) << name << " with --max-steps " << k;
    }
}

// compiled: the source at path compiled by the real compile in the work folder.
std::string compiled(const fs::path &src) {
    fs::path dir = fs::path(WORKDIR) / ("native-" + src.parent_path().filename().string());
    fs::create_directories(dir);
    fs::copy_file(src, dir / src.filename(), fs::copy_options::overwrite_existing);
    std::string cmd = "cd " + dir.string() + " && " + COMPILE + " " + src.filename().string() +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    return slurp((dir / src.stem()).string() + ".obj");
}

// The input lines a run program gives itself (its "// input:" lines).
std::string runinput(const fs::path &src) {
    std::ifstream f(src);
    std::string line, in;
    while (std::getline(f, line)) {
        size_t at = line.find("// input:");
        if (at == std::string::npos) continue;
        std::string text = line.substr(at + 9);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        in += text + "\n";
    }
    return in;
}

TEST(Native, ExamplesAtEveryStep) {
    for (auto &e : fs::directory_iterator(EXAMPLES)) {
        if (e.path().extension() != ".src") continue;
        std::string obj = compiled(e.path());
        ASSERT_FALSE(obj.empty()) << e.path();
        compare(e.path().stem().string(), obj,
                slurp((e.path().parent_path() / e.path().stem()).string() + ".input"), 1500, 100);
    }
}

TEST(Native, RunProgramsAtEveryStep) {
    for (auto &e : fs::recursive_directory_iterator(RUNDIR)) {
        if (e.path().extension() != ".src") continue;
        std::string obj = compiled(e.path());
        if (obj.empty()) continue; // a program whose point is a compile error
        compare(e.path().string(), obj, runinput(e.path()), 800, 60);
    }
}

// Hand-assembled programs whose words fail or stop where only the checked path goes: each
// error with its text and pc, after the same steps.
TEST(Native, FailingWordsAtEveryStep) {
    const char *bodies[] = {
        "lit 7; lit 0; div; ret 1",                               // division by zero
        "lit 7; lit 0; mod; ret 1",                               // and its remainder
        "lit -2147483647; lit 1; sub; lit -1; div; sys 1; ret 1", // INT_MIN / -1 wraps
        "lit 5; lit 100000; ldx; ret 1",                          // an index outside memory
        "lit -3; lit 1; lit 9; stx; ret 1",                       // a store outside memory
        "lit 7; st 65535; lit 65535; sys 6; ret 1", // a string that runs off memory's end
        "fun 1; top: lit 1; call top; ret 1",       // the call stack overflows (later: stack)
        "pop: add; jmp pop",                        // underflow
        "top: lit 1; jmp top",                      // overflow
        "ret 1",                                    // fine: main's ret
        "fun 3; get 1; get 2; add; put 3; get 3; sys 1; ret 3",
        "lit 65; sys 2; lit 10; sys 2; sys 3; sys 1; sys 4; sys 1; ret 1", // services
        "sys 16; sys 1; sys 15; ret 1", // services left to the checked path
        // a return past the calls the code made since it took over, then a million calls:
        // each returns as it was called (the thread's stack would run out otherwise)
        "fun 2; call f; top: call g; inc 1; get 1; lit 1000000; lt; jt top; ret 2; f: fun 1; "
        "sys 16; sys 1; ret 1; g: fun 1; ret 1",
        "lit 1; jt out; word 22; out: word 22", // illegal words
    };
    for (const char *b : bodies)
        compare(b, prog(b), "12 x", 3000, 50);
}

// The words a block keeps in registers against every way memory can see them: a read or a
// store of a stack word by its address (a popped one too), a string printed from the stack,
// a local that is a stack word (sp below fp), more words than registers, and comparisons and
// divisions with constants on either side.
TEST(Native, StackWordsInRegistersAtEveryStep) {
    const char *bodies[] = {
        "fun 2; lit 11; lit 22; ref 0; lit 1; ldx; sys 1; sys 1; ret 2",    // a pushed word read
        "fun 2; lit 5; lit 6; add; ref 0; lit 1; ldx; sys 1; sys 1; ret 2", // a popped one
        "fun 2; lit 7; ref 0; lit 0; lit 9; stx; sys 1; ret 2",             // a live word stored
        "fun 2; lit 1; lit 2; add; ref 0; lit 1; lit 42; stx; ref 0; lit 1; ldx; sys 1; sys 1; "
        "ret 2",                                           // a popped word stored, then read
        "fun 3; put 2; lit 5; get 1; sys 1; sys 1; ret 3", // a local below sp
        "fun 3; put 2; lit 5; lit 6; put 1; sys 1; get 2; sys 1; ret 3",     // and written
        "fun 2; lit 72; lit 105; lit 0; ref 0; sys 6; lit 10; sys 2; ret 2", // a string
        "fun 2; lit 3; put 1; get 1; get 1; lit 2; mul; get 1; get 1; get 1; get 1; get 1; "
        "get 1; get 1; sub; add; add; add; add; add; add; add; add; sys 1; ret 2", // spills
        "fun 3; lit 3; put 1; lit 7; put 2; get 1; lit 5; lt; sys 1; lit 5; get 1; lt; sys 1; "
        "get 2; get 1; ge; sys 1; lit 3; get 1; eq; jt yes; lit 0; sys 1; yes: get 1; lit 4; "
        "ne; jf no; lit 1; sys 1; no: lit 2; lit 3; gt; jt never; get 2; not; sys 1; never: "
        "lit 0; not; sys 1; ret 3", // comparisons and jumps, constants on either side
        "fun 3; lit 0; lit 2147483647; sub; lit 1; sub; put 1; get 1; lit -1; div; sys 1; "
        "get 1; lit -1; mod; sys 1; get 1; lit 7; div; sys 1; get 1; lit 7; mod; sys 1; lit -9; "
        "lit 4; div; sys 1; lit 0; put 2; get 1; get 2; div; sys 1; ret 3", // divisions
    };
    for (const char *b : bodies)
        compare(b, prog(b), "", 3000, 50);
    // A character printed while a register holds a word, past the output buffer's end: the
    // flush keeps the register.
    const char *full = "fun 2; top: get 1; lit 65; sys 2; lit 1; add; put 1; get 1; lit 70000; "
                       "lt; jt top; get 1; sys 1; ret 2";
    EXPECT_EQ(runwith(prog(full), "", -1, false).out, std::string(70000, 'A') + "70000");
    compare(full, prog(full), "", 200, 6);
}

// A loop's back edge passes over its target's checks of the stack when the block before it
// proves them: loops whose turns push or pop a word, until the stack runs out at either end
// (or into the frame, its locals read).
TEST(Native, LoopsThatMoveSpAtEveryStep) {
    const char *bodies[] = {
        "fun 2; top: lit 1; lit 1; jt top; ret 2",                           // up to overflow
        "fun 2; top: get 1; get 1; jt top; ret 2",                           // with a local
        "fun 2; lit 1; lit 1; lit 1; lit 1; top: jt top; ret 2",             // down, into the frame
        "fun 2; lit 1; put 1; lit 1; lit 1; top: get 1; add; jt top; ret 2", // and reading it
        "fun 2; lit 3; put 1; top: get 1; lit 1; sub; put 1; get 1; jt top; get 1; sys 1; ret 2",
    };
    for (const char *b : bodies)
        compare(b, prog(b), "", 3000, 50);
}

// --asm prints each case's code with its words, and with a map the source lines.
TEST(Native, AsmListsTheWordsAndSourceLines) {
    fs::path dir = fs::path(WORKDIR) / "native-asm";
    fs::create_directories(dir);
    fs::copy_file(fs::path(EXAMPLES) / "factorial.src", dir / "factorial.src",
                  fs::copy_options::overwrite_existing);
    std::string cmd = "cd " + dir.string() + " && " + COMPILE + " factorial.src -g >/dev/null && " +
                      STACKVM + " --asm factorial.obj >asm.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string text = slurp((dir / "asm.txt").string());
    EXPECT_NE(text.find("function main"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("  1 call.main"), std::string::npos);
    EXPECT_NE(text.find("factorial.src:"), std::string::npos);
    EXPECT_NE(text.find("ret"), std::string::npos);
    // A program that can start processes runs on the interpreter, and says so.
    Result r = runvm("launch", prog("lit 5; sys 14; ret 1"), "--asm");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not translated to machine code"), std::string::npos) << r.err;
}

} // namespace
