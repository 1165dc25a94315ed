// Limits that no source of 10000 bytes can reach, tested on the functions that enforce them,
// the object file name rule, and the listing forms that no generated code shows. Each case
// runs in a child process (death test); what the compiler prints on standard output, the
// child sends to its error stream for matching.
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "output/output.h"
#include "parser/parser.h"
#include "store/store.h"

static void tostderr() { dup2(2, 1); }

TEST(CellStore, AllocatesEvenIndexesFromTenUntilFull) {
    EXPECT_EXIT(
        {
            tostderr();
            if (newcell(1, 2) != 10 || newcell(3, 4) != 12) exit(3);
            for (int i = 3; i <= 49993; i++)
                newcell(0, 0);
            fprintf(stderr, "all fit\n");
            newcell(0, 0);
        },
        testing::ExitedWithCode(255), "all fit\nline 1 near '' : out of memory cell\n");
}

TEST(TreeDump, UnknownTokenCode) {
    EXPECT_EXIT(
        {
            tostderr();
            prtoken(87);
        },
        testing::ExitedWithCode(255), "line 1 near '' : unknown token");
}

TEST(ParseStacks, UnderflowOnEveryStack) {
    EXPECT_EXIT(
        {
            tostderr();
            ppop();
        },
        testing::ExitedWithCode(255), "line 1 near '' : parser stack underflow");
    EXPECT_EXIT(
        {
            tostderr();
            oppop();
        },
        testing::ExitedWithCode(255), "line 1 near '' : operator stack underflow");
    EXPECT_EXIT(
        {
            tostderr();
            spop();
        },
        testing::ExitedWithCode(255), "line 1 near '' : string stack underflow");
}

TEST(ParseStacks, CollectKeepsPushOrderAndNilElements) {
    EXPECT_EXIT(
        {
            ppush(MARK);
            ppush(100);
            ppush(0);
            ppush(200);
            int32_t l = collect();
            int ok = head(l) == 100 && second(l) == 0 && third(l) == 200 &&
                     tail(tail(tail(l))) == 0 && ptop() == 0;
            ppush(MARK);
            ok = ok && collect() == 0;
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ObjectName, LastPathComponentOnly) {
    const char *cases[][2] = {
        {"prog.src", "prog.obj"},
        {"prog", "prog.obj"},
        {"a.b.c", "a.obj"},
        {"...", "....obj"},
        {"", ".obj"},
        {"./x.src", "./x.obj"},
        {"dir.d/x.src", "dir.d/x.obj"},
        {"../a/b.c.d", "../a/b.obj"},
        {"d/...", "d/....obj"},
        {"dir/", "dir/.obj"},
        {"/tmp/.hidden.src", "/tmp/hidden.obj"},
    };
    for (auto &c : cases) {
        char buf[256];
        objectname(c[0], buf, sizeof buf);
        EXPECT_STREQ(buf, c[1]) << "path '" << c[0] << "'";
    }
}

// A buffer too small for the name takes as much as fits and stays terminated, in each part.
TEST(ObjectName, CutToTheBuffer) {
    const struct {
        const char *path;
        int n;
        const char *want;
    } cases[] = {
        {"dir/prog.src", 3, "di"},
        {"dir/prog.src", 7, "dir/pr"},
        {"dir/prog.src", 10, "dir/prog."},
        {"dir/prog.src", 13, "dir/prog.obj"},
        {"prog", 1, ""},
    };
    for (auto &c : cases) {
        char buf[16];
        memset(buf, 'x', sizeof buf);
        objectname(c.path, buf, c.n);
        EXPECT_STREQ(buf, c.want) << "path '" << c.path << "' in " << c.n << " bytes";
        EXPECT_EQ(buf[c.n], 'x') << "written past " << c.n << " bytes";
    }
}

// Linking leaves no call to an address where no function starts, and the generator writes
// no undefined opcode, so only a hand-made buffer shows these listing forms.
TEST(Listing, NamelessTargetsAndUndefinedOpcodes) {
    EXPECT_EXIT(
        {
            tostderr();
            code[3] = encode(opfun, 1);
            code[4] = encode(opcall, 3);
            code[5] = encode(opcall, 77);
            code[6] = 99;
            code[7] = encode(opjmp, -4);
            cc = 8;
            printlisting(3, 7);
            outflush();
            exit(0);
        },
        testing::ExitedWithCode(0),
        "^3 :\\?\n    fun.1\n4     call.\\?\n5     call.\\?\n6     undef\n7     jmp.L3\n$");
}

// The parser builds no tree that reaches the dispatcher's two guards.
TEST(CodeGen, TreesTheParserNeverBuilds) {
    EXPECT_EXIT(
        {
            tostderr();
            genex(cons(mkatom(tagNUM, 1), list1(mkatom(tagNUM, 2))));
        },
        testing::ExitedWithCode(255), "^line 1 near '' : genex: expect operator\n$");
    EXPECT_EXIT(
        {
            tostderr();
            genex(cons(mkatom(tagOP, 56), list1(mkatom(tagNUM, 2))));
        },
        testing::ExitedWithCode(255), "^line 1 near '' : unknown op\n\n$");
}
