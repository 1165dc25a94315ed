// Source positions: the spans of the tokens the layout rule delivers, of the trees the
// parser builds and of the code words, on small sources. Each case runs the passes in a
// child process (the stores are the compiler's own globals) and prints what it checks on
// its error stream.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "store/store.h"

static std::string writesource(const char *name, const std::string &text) {
    std::string path = std::string("/tmp/postest_") + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

static void prspan(span s) {
    if (s.line == 0)
        fprintf(stderr, "-");
    else
        fprintf(stderr, "%d:%d-%d:%d", s.line, s.col, s.endline, s.endcol);
}

// Every token delivered, as CODE@SPAN, with the end of the last real token before it.
static void dumptokens(const std::string &path) {
    positions = 1;
    readsource(path.c_str());
    startlayout();
    for (int n = 0; n < 200; n++) {
        fprintf(stderr, "%d@", tokencode);
        prspan({tokline, tokcol, tokendline, tokendcol});
        fprintf(stderr, "<%d:%d ", prevendline, prevendcol);
        if (tokencode == tkEOF) break;
        nexttoken();
    }
    exit(0);
}

TEST(Positions, TokensCarryTheirSpansAndInsertedOnesNone) {
    // A tab is one column; a string literal may run over lines (and then begins a new line
    // for the layout rule); an identifier ends at the end of input.
    std::string path = writesource("tok.src", "f(a)\n\tx = \"ab\ncd\" <= 12\nzz");
    EXPECT_EXIT(dumptokens(path), testing::ExitedWithCode(0),
                "^10@1:1-1:1<0:0 68@1:2-1:2<1:1 10@1:3-1:3<1:2 69@1:4-1:4<1:3 "
                "72@-<1:4 10@2:2-2:2<1:4 54@2:4-2:4<2:2 72@-<2:4 12@2:6-3:3<2:4 "
                "63@3:5-3:6<3:3 11@3:8-3:9<3:6 67@-<3:9 73@-<3:9 73@-<3:9 10@4:1-4:2<3:9 "
                "67@-<4:2 13@-<4:2 $");
    remove(path.c_str());
    // A line that begins with a string broken over lines, and an unclosed literal whose
    // last byte is a line break.
    path = writesource("str.src", "\"a\nb\"\n  \"c\n");
    EXPECT_EXIT(dumptokens(path), testing::ExitedWithCode(0),
                "^12@1:1-2:2<0:0 72@-<2:2 12@3:3-3:5<2:2 67@-<3:5 73@-<3:5 13@-<3:5 $");
    remove(path.c_str());
}

// A tree with the span of every cell that has one: atoms as TEXT@SPAN, nodes as
// (OP@OPSPAN ...)@SPAN.
static void dumptree(int32_t t) {
    if (t == 0) {
        fprintf(stderr, "nil ");
        return;
    }
    if (isatom(t)) {
        prtree(t);
        outflush();
        fprintf(stderr, "@");
        prspan(spanof(t));
        fprintf(stderr, " ");
        return;
    }
    fprintf(stderr, "(");
    prtree(head(t));
    outflush();
    fprintf(stderr, "@");
    prspan(spanof(head(t)));
    fprintf(stderr, " ");
    for (int32_t n = tail(t); n != 0; n = tail(n))
        dumptree(head(n));
    fprintf(stderr, ")@");
    prspan(spanof(t));
    fprintf(stderr, " ");
}

static void parsewith(const std::string &path, int pos) {
    positions = pos;
    out = stderr;
    readsource(path.c_str());
    declglobal("main", symFUN, 0, 0);
    ppush(MARK);
    startlayout();
    program();
    outflush();
}

static const char *treesource = "g\n"
                                "f(p, q)\n"
                                "  t = 10 / (p - 1)\n"
                                "  if (p < q && !t)\n"
                                "    g[p] = -t;\n"
                                "  else\n"
                                "    *q = &g[t]\n"
                                "  while (t)\n"
                                "    print(\"n\", f(t, 0))\n"
                                "    t = t - 1\n"
                                "  return t\n";

TEST(Positions, TreesSpanTheirConstructs) {
    std::string path = writesource("tree.src", treesource);
    EXPECT_EXIT(
        {
            parsewith(path, 1);
            int f = findglobal("f");
            fprintf(stderr, "\n");
            dumptree(symref(f));
            fprintf(stderr, "\n");
            for (int k = 0; k < symnlocals(f); k++) {
                localrec &r = localrecs[funlocals[f] + k];
                fprintf(stderr, "#%d %s ", r.num, r.name);
                prspan(r.first);
                fprintf(stderr, "\n");
            }
            exit(0);
        },
        testing::ExitedWithCode(0),
        "^f\n\n"
        "\\(fun @2:1-2:7 f @2:1-2:1 \\(do @- "
        "\\(= @3:5-3:5 #3 @3:3-3:3 \\(/ @3:10-3:10 10 @3:7-3:8 "
        "\\(- @3:15-3:15 #1 @3:13-3:13 1 @3:17-3:17 \\)@3:12-3:18 \\)@3:7-3:18 \\)@3:3-3:18 "
        "\\(else @6:3-6:6 "
        "\\(&& @4:13-4:14 \\(< @4:9-4:9 #1 @4:7-4:7 #2 @4:11-4:11 \\)@4:7-4:11 "
        "\\(! @4:16-4:16 #3 @4:17-4:17 \\)@4:16-4:17 \\)@4:7-4:17 "
        // the written ";" ends the statement and adds an empty one
        "\\(do @- \\(= @5:10-5:10 \\(vec @5:6-5:6 g @5:5-5:5 #1 @5:7-5:7 \\)@5:5-5:8 "
        "\\(- @5:12-5:12 #3 @5:13-5:13 \\)@5:12-5:13 \\)@5:5-5:14 nil \\)@5:5-5:14 "
        "\\(= @7:8-7:8 \\(\\* @7:5-7:5 #2 @7:6-7:6 \\)@7:5-7:6 "
        "\\(& @7:10-7:10 \\(vec @7:12-7:12 g @7:11-7:11 #3 @7:13-7:13 \\)@7:11-7:14 "
        "\\)@7:10-7:14 \\)@7:5-7:14 \\)@4:3-7:14 "
        "\\(while @8:3-8:7 #3 @8:10-8:10 "
        "\\(do @- \\(print @9:5-9:9 \"n\" @9:11-9:13 "
        "\\(call @9:16-9:16 f @9:16-9:16 #3 @9:18-9:18 0 @9:21-9:21 \\)@9:16-9:22 \\)@9:5-9:23 "
        "\\(= @10:7-10:7 #3 @10:5-10:5 \\(- @10:11-10:11 #3 @10:9-10:9 1 @10:13-10:13 "
        "\\)@10:9-10:13 \\)@10:5-10:13 \\)@9:5-10:13 \\)@8:3-10:13 "
        "\\(return @11:3-11:8 #3 @11:10-11:10 \\)@11:3-11:10 "
        "\\)@3:3-11:10 \\)@2:1-11:10 \n"
        "#1 p 2:3-2:3\n#2 q 2:6-2:6\n#3 t 3:3-3:3\n$");
    remove(path.c_str());
}

// Without positions nothing is recorded: the tables stay as they were.
TEST(Positions, NothingRecordedUnlessAsked) {
    std::string path = writesource("none.src", treesource);
    EXPECT_EXIT(
        {
            parsewith(path, 0);
            genprogram();
            int dirty = localreccount != 0;
            for (int i = 0; i < CELL_STORE / 2; i++)
                dirty |= cellspan[i].line != 0;
            for (int a = 0; a < CODE_SIZE; a++)
                dirty |= codespan[a].line != 0 || codestmt[a] != 0;
            exit(dirty);
        },
        testing::ExitedWithCode(0), "");
    remove(path.c_str());
}

// Each word's span and statement mark: an expression's words at the innermost expression, a
// statement's first word at the statement, fun and the last ret at the head, the jump over
// an else part at "else", a print's sys at its item, a loop's test at the test.
TEST(Positions, CodeWordsGetTheirConstructsSpans) {
    std::string path = writesource("code.src", "main()\n"
                                               "  i = 0\n"
                                               "  while (i < 2)\n"
                                               "    if (i)\n"
                                               "      print(10 / (i - 1), \"x\")\n"
                                               "    else\n"
                                               "      i = i + 1\n");
    EXPECT_EXIT(
        {
            parsewith(path, 1);
            genprogram();
            for (int a = CODE_START; a < cc; a++) {
                fprintf(stderr, "%d%s", a, codestmt[a] ? "* " : " ");
                prspan(codespan[a]);
                fprintf(stderr, "\n");
            }
            exit(0);
        },
        testing::ExitedWithCode(0),
        "^main\n"
        "3 1:1-1:6\n"                     // fun
        "4\\* 2:3-2:7\n5 2:3-2:7\n"       // lit 0, put i
        "6\\* 3:3-7:15\n"                 // jmp to the test
        "7\\* 4:5-7:15\n8 4:9-4:9\n"      // get i, jf
        "9\\* 5:7-5:30\n"                 // lit 10
        "10 5:19-5:19\n11 5:23-5:23\n"    // get i, lit 1
        "12 5:18-5:24\n13 5:13-5:24\n"    // sub, div
        "14 5:13-5:24\n"                  // sys 1
        "15 5:27-5:29\n16 5:27-5:29\n"    // lit "x", sys 6
        "17 6:5-6:8\n"                    // jmp over the else part
        "18\\* 7:7-7:15\n"                // inc
        "19\\* 3:10-3:14\n20 3:14-3:14\n" // get i, lit 2
        "21 3:10-3:14\n22 3:10-3:14\n"    // lt, jt
        "23 1:1-1:6\n$");                 // ret
    remove(path.c_str());
}
