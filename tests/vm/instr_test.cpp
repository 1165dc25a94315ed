// What each instruction and service does, checked through program output: arithmetic and
// comparisons, jumps, frames and calls, memory access, and the input and output services.
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// INT_MIN, built from 24-bit literals.
const std::string intmin = "lit 65536; lit 32768; mul";

// One program that prints each row's value on its own line, so a wrong row shows as one
// line of the diff.
TEST(Instr, ArithmeticAndComparisons) {
    const std::pair<std::string, int64_t> rows[] = {
        {"lit 7; lit 2; sub", 5}, // the operand pushed first is the left one
        {"lit 2; lit 7; sub", -5},
        {"lit -3; lit 4; mul", -12},
        {"lit 8388607; lit 8388607; add", 16777214},
        {intmin, INT32_MIN}, // 2^31 wraps
        {intmin + "; lit 1; sub", INT32_MAX},
        {intmin + "; lit -1; add", INT32_MAX},
        {"lit -7; lit 2; div", -3}, // truncation toward zero
        {"lit 7; lit -2; div", -3},
        {"lit -7; lit 2; mod", -1},
        {"lit 7; lit -2; mod", 1},
        {intmin + "; lit -1; div", INT32_MIN},
        {intmin + "; lit -1; mod", 0},
        {"lit 12; lit 10; and", 8},
        {"lit 12; lit 10; or", 14},
        {"lit 12; lit 10; xor", 6},
        {"lit 0; not", 1},
        {"lit -3; not", 0},
        {"lit 2; lit 2; eq", 1},
        {"lit 2; lit 3; eq", 0},
        {"lit 2; lit 3; ne", 1},
        {"lit 3; lit 3; ne", 0},
        {"lit 1; lit 2; lt", 1},
        {"lit 2; lit 1; lt", 0},
        {"lit 2; lit 2; lt", 0},
        {"lit -1; lit 0; lt", 1}, // signed
        {"lit 2; lit 2; le", 1},
        {"lit 3; lit 2; le", 0},
        {"lit 2; lit 2; ge", 1},
        {"lit 1; lit 2; ge", 0},
        {"lit 2; lit 1; gt", 1},
        {"lit 2; lit 2; gt", 0},
    };
    std::string body = "fun 1";
    std::string want;
    for (auto &[code, v] : rows) {
        body += "; " + code + "; sys 1; lit 10; sys 2";
        want += std::to_string(v) + "\n";
    }
    check({"arith", prog(body + "; ret 1"), "", "", want, "", 0});
}

TEST(Instr, JumpsConsumeTheirConditionAndJumpByDistance) {
    const Case cases[] = {
        // jt taken skips `lit 9`; the 42 below the condition is what gets printed.
        {"jt-taken", prog("fun 1; lit 42; lit 1; jt 2; lit 9; sys 1; ret 1"), "", "", "42", "", 0},
        {"jt-not-taken", prog("fun 1; lit 42; lit 0; jt 2; lit 9; sys 1; sys 1; ret 1"), "", "",
         "942", "", 0},
        {"jf-taken", prog("fun 1; lit 42; lit 0; jf 2; lit 9; sys 1; ret 1"), "", "", "42", "", 0},
        {"jf-not-taken", prog("fun 1; lit 42; lit 5; jf 2; lit 9; sys 1; sys 1; ret 1"), "", "",
         "942", "", 0},
        // A backward jt: count down from 3.
        {"loop", prog("fun 2; lit 3; put 1; top: get 1; sys 1; dec 1; get 1; jt top; ret 2"), "",
         "", "321", "", 0},
        {"jmp", prog("fun 1; jmp over; lit 1; sys 1; over: lit 2; sys 1; ret 1"), "", "", "2", "",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(Instr, FramesCallsAndReturns) {
    const Case cases[] = {
        // g leaves 99s above the stack top; f(10, 20) with one more local must still see its
        // local zeroed. f then exercises put, inc, dec and ref on its frame; main's own local
        // (the 99 g returned) is intact afterwards.
        {"frame",
         prog("fun 2; call g; put 1; lit 10; lit 20; call f; get 1; sys 1; ret 2;"
              "g: fun 1; lit 99; lit 99; lit 99; lit 99; ret 1;"
              "f: fun 2; get 3; sys 1; lit 32; sys 2; get 2; sys 1; lit 32; sys 2;"
              "get 1; sys 1; lit 32; sys 2;"
              "lit 5; put 1; inc 1; dec 1; dec 1; get 1; sys 1; lit 32; sys 2;"
              "ref 1; lit 0; ldx; sys 1; lit 32; sys 2;"
              "ref 2; lit 0; lit 77; stx; get 2; sys 1; lit 32; sys 2; ret 4"),
         "", "", "10 20 0 4 4 77 99", "", 0},
        {"value", prog("fun 1; call f; sys 1; ret 1; f: fun 1; lit 42; ret 1"), "", "", "42", "",
         0},
        // A procedure leaves nothing: the 7 below the call is what sys 1 prints.
        {"no-value", prog("fun 1; lit 7; call p; sys 1; ret 1; p: fun 1; ret 1"), "", "", "7", "",
         0},
        // Redefined with fewer locals (1) than parameters (2): fun 0 moves sp down, the first
        // parameter is still at offset 1, and ret 2 removes both arguments.
        {"fewer-locals",
         prog("fun 1; lit 8; lit 5; lit 6; call f; sys 1; ret 1; f: fun 0; get 1; sys 1; ret 2"),
         "", "", "58", "", 0},
        // Called as a statement in a loop, a procedure does not grow the stack: 3000 calls
        // with room for only a few words.
        {"proc-loop",
         prog("fun 2; lit 3000; put 1; top: call p; dec 1; get 1; jt top; ret 2; p: fun 1; ret 1"),
         "--memory 2004", "", "", "", 0},
        // A frame laid out above the stack base: with an array of 3 words the heap is
        // 2000..2002, so main's one local lives at 2003.
        {"stack-base", prog("fun 2; ref 1; sys 1; ret 2", "", {"a 3 1000 3 0"}), "", "", "2003", "",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

// Where the loader puts arrays: each array's word holds its block's address, blocks come
// from a heap above the globals and the strings, in symbol order.
TEST(Instr, ArrayLayout) {
    const Case cases[] = {
        {"one-array", prog("fun 1; ld 1000; sys 1; ret 1", "", {"a 3 1000 3 0"}), "", "", "2000",
         "", 0},
        {"above-strings",
         prog("fun 1; ld 1000; sys 1; lit 32; sys 2; ld 1002; sys 1; ret 1", "hi\0"s,
              {"a 3 1000 2 0", "b 3 1002 4 0"}),
         "", "", "2003 2005", "", 0},
        {"above-globals",
         prog("fun 1; ld 1000; sys 1; ret 1", "", {"a 3 1000 2 0", "g 4 5000 1 0"}), "", "", "5001",
         "", 0},
        {"functions-ignored",
         prog("fun 1; ld 1000; sys 1; ret 1", "", {"a 3 1000 2 0", "f 6 9000 0 0"}), "", "", "2000",
         "", 0},
        // An empty array gets no block: its word, here the first string character, stays.
        {"empty-array",
         prog("fun 1; ld 2000; sys 1; lit 32; sys 2; ld 1000; sys 1; ret 1", "h\0"s,
              {"z 3 2000 0 0", "a 3 1000 1 0"}),
         "", "", "104 2002", "", 0},
        {"index",
         prog("fun 1; ld 1000; lit 2; lit 55; stx; ld 1000; lit 2; ldx; sys 1; lit 2002; lit 0;"
              "ldx; sys 1; ret 1",
              "", {"a 3 1000 3 0"}),
         "", "", "5555", "", 0},
        {"globals",
         prog("fun 1; lit 6; st 1001; ld 1001; sys 1; ld 1000; sys 1; ret 1", "",
              {"x 4 1000 1 0", "y 4 1001 1 0"}),
         "", "", "60", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(Instr, OutputServices) {
    const Case cases[] = {
        {"decimal", prog("fun 1; lit -8388608; sys 1; lit 0; sys 1; ret 1"), "", "", "-83886080",
         "", 0},
        {"char-low-8-bits", prog("fun 1; lit 321; sys 2; lit -191; sys 2; ret 1"), "", "", "AA", "",
         0},
        // \n \t \\ become one character; any other backslash, and one before the end, stays.
        {"string", prog("fun 1; lit 2000; sys 6; ret 1", "a\\nb\\tc\\\\d\\q\\\\ne\\\0"s), "", "",
         "a\nb\tc\\d\\q\\ne\\", "", 0},
        {"string-stops-at-0", prog("fun 1; lit 2000; sys 6; lit 2003; sys 6; ret 1", "ab\0cd\0"s),
         "", "", "abcd", "", 0},
        // A string at run time: the words' low 8 bits, up to the first word that is 0.
        {"string-words",
         prog("fun 1; lit 3000; lit 0; lit 328; stx; lit 3001; lit 0; lit 105; stx; lit 3000;"
              "sys 6; ret 1"),
         "", "", "Hi", "", 0},
        {"end", prog("fun 1; lit 1; sys 1; sys 13; lit 2; sys 1; ret 1"), "", "", "1", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

// sys 3 reads an integer, then sys 4 shows the next byte: what the integer consumed.
TEST(Instr, ReadInteger) {
    const std::string p = prog("fun 1; sys 3; sys 1; lit 32; sys 2; sys 4; sys 1; ret 1");
    const std::pair<std::string, std::string> rows[] = {
        {"42\n", "42 10"},
        {"  \t\n-17x", "-17 120"},
        {"007", "7 -1"},
        {"abc", "0 97"},
        {"-x", "0 120"}, // the '-' is consumed, the x is not
        {"- 5", "0 32"},
        {"+5", "0 43"},
        {"", "0 -1"},
        {"4294967297 ", "1 32"}, // wraps to 32 bits
        {"2147483648", "-2147483648 -1"},
    };
    int i = 0;
    for (auto &[in, out] : rows)
        check({("readint" + std::to_string(i++)).c_str(), p, "", in, out, "", 0});
}

TEST(Instr, ReadBytes) {
    check({"readbytes",
           prog("fun 1; sys 4; sys 1; lit 32; sys 2; sys 4; sys 1; lit 32; sys 2;"
                "sys 4; sys 1; ret 1"),
           "",
           "\xff"
           "a",
           "255 97 -1", "", 0});
}

} // namespace
