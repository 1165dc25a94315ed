// The command line: --help, usage errors, --trace output; and a sweep of random programs
// that must each end in a normal exit or one error line, never a crash.
#include "tests/vm/vmtest.h"

#include "codegen/opcodes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

const std::string usagetext =
    "stackvm [--check] [--trace] [--max-steps N] [--memory WORDS] [--slice Q] [--stack S] "
    "[--interp] [--translate-after N] [--handlers] [--map FILE] [--list] [--asm] [--debug [--input "
    "FILE] [-x FILE]] "
    "FILE.obj";
const std::string usage = " (usage: " + usagetext + ")\n";
const std::string hello = prog("fun 1; lit 7; sys 1; ret 1");

TEST(Cli, Help) {
    Result r = runvm("help", hello, "--help");
    SCOPED_TRACE("reproduce with: " + r.cmd);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "usage: " + usagetext + "\n");
    EXPECT_NE(r.out.find("--max-steps N"), std::string::npos);
    EXPECT_NE(r.out.find("\n  --version        print the version\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// --version prints the tools' version, as compile --version does, and runs nothing.
TEST(Cli, Version) {
    Result r = runvm("version", hello, "--version");
    EXPECT_EQ(r.out, "stackvm (stacktools) " STACKTOOLS_VERSION "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Result alone = runargs("--version");
    EXPECT_EQ(alone.out, "stackvm (stacktools) " STACKTOOLS_VERSION "\n");
    EXPECT_EQ(alone.status, 0);
}

// runvm always names the object file last, so these add to or come before it.
TEST(Cli, UsageErrors) {
    const Case cases[] = {
        {"unknown-option", hello, "--fast", "", "", "stackvm: unknown option --fast" + usage, 2},
        {"two-files", hello, "other.obj", "", "",
         "stackvm: more than one object file: " + std::string(WORKDIR) +
             "/Cli.UsageErrors.two-files.obj" + usage,
         2},
        {"steps-word", hello, "--max-steps many", "", "",
         "stackvm: --max-steps needs a number, not many" + usage, 2},
        {"steps-negative", hello, "--max-steps -1", "", "",
         "stackvm: --max-steps needs a number, not -1" + usage, 2},
        {"memory-0", hello, "--memory 0", "", "",
         "stackvm: --memory needs a number of words from 1 to 1073741824, not 0" + usage, 2},
        {"memory-huge", hello, "--memory 1073741825", "", "",
         "stackvm: --memory needs a number of words from 1 to 1073741824, not 1073741825" + usage,
         2},
        {"memory-max", hello, "--memory 1073741824", "", "7", "", 0},
        {"options-together", hello, "--max-steps 100 --memory 3000 --slice 1 --stack 1", "", "7",
         "", 0},
        {"slice-0", hello, "--slice 0", "", "",
         "stackvm: --slice needs a number of instructions from 1 to 2147483647, not 0" + usage, 2},
        {"slice-huge", hello, "--slice 2147483648", "", "",
         "stackvm: --slice needs a number of instructions from 1 to 2147483647, not 2147483648" +
             usage,
         2},
        {"slice-max", hello, "--slice 2147483647", "", "7", "", 0},
        {"slice-sign", hello, "--slice +5", "", "",
         "stackvm: --slice needs a number of instructions from 1 to 2147483647, not +5" + usage, 2},
        {"input-without-debug", hello, "--input in.txt", "", "",
         "stackvm: --input and -x go with --debug" + usage, 2},
        {"script-without-debug", hello, "-x cmds.txt", "", "",
         "stackvm: --input and -x go with --debug" + usage, 2},
        {"stack-0", hello, "--stack 0", "", "",
         "stackvm: --stack needs a number of words from 1 to 2147483647, not 0" + usage, 2},
        {"stack-word", hello, "--stack big", "", "",
         "stackvm: --stack needs a number of words from 1 to 2147483647, not big" + usage, 2},
        {"stack-max", hello, "--stack 2147483647", "", "7", "", 0},
        {"translate-word", hello, "--translate-after soon", "", "",
         "stackvm: --translate-after needs a number of instructions, not soon" + usage, 2},
        {"translate-negative", hello, "--translate-after -1", "", "",
         "stackvm: --translate-after needs a number of instructions, not -1" + usage, 2},
        {"translate-at-once", hello, "--translate-after 0 --max-steps 100", "", "7", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(Cli, MissingArguments) {
    const char *const cases[][2] = {
        {"", "no object file given"},
        {"--memory", "--memory needs a number of words"},
        {"--trace --max-steps", "--max-steps needs a number"},
        {"--slice", "--slice needs a number of instructions"},
        {"--stack", "--stack needs a number of words"},
        {"--translate-after", "--translate-after needs a number"},
        {"--debug --input", "--input needs a file"},
        {"--debug -x", "-x needs a file of commands"},
    };
    for (auto &c : cases) {
        Result r = runargs(c[0]);
        SCOPED_TRACE("reproduce with: " + r.cmd);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "stackvm: " + std::string(c[1]) + usage);
    }
}

// The debugger's files: an object file it cannot load gives the load error a run gives, a
// file of input or of commands it cannot read one line; the adapter takes no arguments.
TEST(Cli, DebuggerFiles) {
    Result plain = runvm("bad", "not an object file\n");
    Result debug = runvm("bad", "not an object file\n", "--debug");
    SCOPED_TRACE("reproduce with: " + debug.cmd);
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(debug.status, 2);
    EXPECT_EQ(debug.err, plain.err);
    EXPECT_EQ(debug.out, "");
    const char *const cases[][2] = {
        {"--debug --input /nonexistent/in.txt", "cannot read the input file /nonexistent/in.txt"},
        {"--debug -x /nonexistent/cmds.txt", "cannot read the command file /nonexistent/cmds.txt"},
    };
    for (auto &c : cases) {
        Result r = runvm("files", hello, c[0]);
        SCOPED_TRACE("reproduce with: " + r.cmd);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "stackvm: " + std::string(c[1]) + "\n");
        EXPECT_EQ(r.out, "");
    }
    Result r = runargs("--dap x.obj");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "stackvm: --dap takes no other arguments" + usage);
}

// One line per instruction before it runs: address, instruction as listed, stack depth.
// Program output stays in order with it.
TEST(Cli, Trace) {
    std::string obj = objfile(assemble("call 3; sys 13; fun 1; lit 3; call 9; sys 1; jmp 1;"
                                       "ret 1; fun 1; get 1; lit 1; add; ret 2"),
                              "", {"main 6 3 0 0", "next 6 9 1 1"});
    check({"trace", obj, "--trace", "", "4",
           "1\tcall.main\t0\n"
           "3\tfun.1\t0\n"
           "4\tlit.3\t0\n"
           "5\tcall.next\t1\n"
           "9\tfun.1\t1\n"
           "10\tget.1\t1\n"
           "11\tlit.1\t2\n"
           "12\tadd\t3\n"
           "13\tret.2\t2\n"
           "6\tsys.1\t1\n"
           "7\tjmp.L8\t0\n"
           "8\tret.1\t0\n"
           "2\tsys.13\t0\n",
           0});
    check({"trace-error", prog("fun 1; lit 0; sys 1; add"), "--trace", "", "0",
           "1\tcall.main\t0\n3\tfun.1\t0\n4\tlit.0\t0\n5\tsys.1\t1\n6\tadd\t0\n"
           "stackvm: stack underflow at pc 6\n",
           1});
}

// --handlers lists each word with the handler a run with the same options would enter there,
// and runs nothing: fused forms on the fast path, the words whose target or address lies
// outside the code or memory, an illegal opcode; on the checked path (--trace, --max-steps)
// every word alone.
TEST(Cli, HandlersListing) {
    const std::string obj = prog("fun 1; lit 7; sys 1; jmp 100; ld -1; ld 5; st 6; word 21; ret 1");
    const std::string rest = "2\tsys.13\tsys\n3\tfun.1\tfun\n4\tlit.7\tlit\n5\tsys.1\tsys\n"
                             "6\tjmp.L106\tjmp far\n7\tld.-1\tld outside\n8\tld.5\tld\n"
                             "9\tst.6\tst\n10\tundef\tillegal\n11\tret.1\tret\n";
    check({"fast", obj, "--handlers", "", "1\tcall.main\tfused call fun\n" + rest, "", 0});
    check({"trace", obj, "--trace --handlers", "", "1\tcall.main\tcall\n" + rest, "", 0});
    check({"limit", obj, "--handlers --max-steps 5", "", "1\tcall.main\tcall\n" + rest, "", 0});
    check({"run", obj, "", "", "7", err("code address 106 out of range", 6), 1});
}

} // namespace
