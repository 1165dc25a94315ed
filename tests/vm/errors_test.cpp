// Every run-time error: the exact error line with the failing address, exit status 1, and
// the output written before it kept. Limits come as pairs: the last case that fits, then
// the first that fails.
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

namespace {

const std::string intmin = "lit 65536; lit 32768; mul";

TEST(RunError, Arithmetic) {
    const Case cases[] = {
        {"div0", prog("fun 1; lit 1; sys 1; lit 5; lit 0; div"), "", "", "1",
         err("division by zero", 8), 1},
        {"mod0", prog("fun 1; lit 5; lit 0; mod"), "", "", "", err("division by zero", 6), 1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(RunError, MemoryAddress) {
    const Case cases[] = {
        {"ldx-past-end", prog("fun 1; lit 1048575; lit 1; ldx"), "", "", "",
         err("memory address out of range", 6), 1},
        {"ldx-negative", prog("fun 1; lit 0; lit -1; ldx"), "", "", "",
         err("memory address out of range", 6), 1},
        // INT_MIN + (INT_MIN + 2000) is 2000 in 32-bit arithmetic, but the machine adds
        // exactly.
        {"ldx-no-wrap", prog("fun 1; " + intmin + "; " + intmin + "; lit 2000; add; ldx"), "", "",
         "", err("memory address out of range", 12), 1},
        {"stx", prog("fun 1; lit 0; lit -1; lit 5; stx"), "", "", "",
         err("memory address out of range", 7), 1},
        {"ld-last-word", prog("fun 1; ld 2999; sys 1; ret 1"), "--memory 3000", "", "0", "", 0},
        {"ld-past-end", prog("fun 1; ld 3000"), "--memory 3000", "", "",
         err("memory address out of range", 4), 1},
        {"st-negative", prog("fun 1; lit 1; st -1"), "", "", "",
         err("memory address out of range", 5), 1},
        // fp is 2000 in main, so offset 2001 is address -1.
        {"get", prog("fun 1; get 2001"), "", "", "", err("memory address out of range", 4), 1},
        {"put", prog("fun 1; lit 1; put 2001"), "", "", "", err("memory address out of range", 5),
         1},
        {"inc", prog("fun 1; inc 2001"), "", "", "", err("memory address out of range", 4), 1},
        {"dec", prog("fun 1; dec -1048576"), "", "", "", err("memory address out of range", 4), 1},
        {"string", prog("fun 1; lit 5000000; sys 6"), "", "", "",
         err("memory address out of range", 5), 1},
        // The string runs into the end of memory: its characters are written first.
        {"string-end",
         prog("fun 1; lit 2003; lit 0; lit 111; stx; lit 2004; lit 0; lit 107; stx; lit 2003;"
              "sys 6"),
         "--memory 2005", "", "ok", err("memory address out of range", 13), 1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(RunError, Stack) {
    const Case cases[] = {
        // --memory 2002 leaves the stack the two words 2000 and 2001.
        {"two-fit", prog("fun 1; lit 1; lit 2; sys 1; sys 1; ret 1"), "--memory 2002", "", "21", "",
         0},
        {"push-overflow", prog("fun 1; lit 1; lit 2; lit 3"), "--memory 2002", "", "",
         err("stack overflow", 6), 1},
        {"fun-overflow", prog("fun 4"), "--memory 2002", "", "", err("stack overflow", 3), 1},
        {"get-overflow", prog("fun 3; get 1"), "--memory 2002", "", "", err("stack overflow", 4),
         1},
        {"read-overflow", prog("fun 1; sys 3; sys 3; sys 3"), "--memory 2002", "1 2 3", "",
         err("stack overflow", 6), 1},
        {"add", prog("fun 1; lit 1; add"), "", "", "", err("stack underflow", 5), 1},
        {"stx", prog("fun 1; lit 0; lit 0; stx"), "", "", "", err("stack underflow", 6), 1},
        {"print", prog("fun 1; sys 1"), "", "", "", err("stack underflow", 4), 1},
        {"jt", prog("fun 1; jt 1"), "", "", "", err("stack underflow", 4), 1},
        {"put", prog("fun 1; put 1"), "", "", "", err("stack underflow", 4), 1},
        {"fun", prog("fun 0"), "", "", "", err("stack underflow", 3), 1},
        // f has two parameters but is called with none: its ret drops below the stack.
        {"ret-missing-args", prog("fun 1; call f; ret 1; f: fun 1; ret 3"), "", "", "",
         err("stack underflow", 7), 1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(RunError, CodeAddress) {
    const Case cases[] = {
        {"jmp-to-0", prog("fun 1; jmp -4"), "", "", "", err("code address 0 out of range", 4), 1},
        {"jmp-past-end", prog("fun 1; jmp 100"), "", "", "",
         err("code address 104 out of range", 4), 1},
        {"jt-taken", prog("fun 1; lit 1; jt 100"), "", "", "",
         err("code address 105 out of range", 5), 1},
        {"jt-not-taken", prog("fun 1; lit 0; jt 100; lit 3; sys 1; ret 1"), "", "", "3", "", 0},
        {"jf-taken", prog("fun 1; lit 0; jf -10"), "", "", "",
         err("code address -5 out of range", 5), 1},
        {"call", prog("fun 1; call 99"), "", "", "", err("code address 99 out of range", 4), 1},
        {"call-0", prog("fun 1; call 0"), "", "", "", err("code address 0 out of range", 4), 1},
        {"run-past-end", prog("fun 1; lit 1; sys 1"), "", "", "1",
         err("code address 6 out of range", 5), 1},
        // f returns to the word after the call, which is past the end: reported at the ret.
        {"return-past-end",
         objfile(assemble("call 5; sys 13; fun 1; ret 1; fun 1; call 3"), "", {"main 6 5 0 0"}), "",
         "", "", err("code address 7 out of range", 4), 1},
        {"no-main", objfile(assemble("call 0; sys 13"), "", {"main 6 0 0 0"}), "", "", "",
         err("no main function", 1), 1},
        {"return-without-call", objfile(assemble("ret 1; sys 13"), "", {"main 6 0 0 0"}), "", "",
         "", err("return without a call", 1), 1},
    };
    for (const Case &c : cases)
        check(c);
}

// f(n) calls itself down to f(0). With the startup call and main's call, f(n) needs n + 2
// control stack entries; 1,000,000 fit.
TEST(RunError, CallStack) {
    const std::string f = "f: fun 1; get 1; jf done; get 1; lit 1; sub; call f; done: ret 2";
    const Case cases[] = {
        {"deepest", prog("fun 1; lit 999998; call f; lit 1; sys 1; ret 1; " + f), "", "", "1", "",
         0},
        {"one-too-deep", prog("fun 1; lit 999999; call f; ret 1; " + f), "", "", "",
         err("call stack overflow", 13), 1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(RunError, UnknownServiceAndIllegalInstruction) {
    const Case cases[] = {
        {"sys0", prog("fun 1; sys 0"), "", "", "", err("unknown service 0", 4), 1},
        {"sys5", prog("fun 1; sys 5"), "", "", "", err("unknown service 5", 4), 1},
        {"sys-1", prog("fun 1; sys -1"), "", "", "", err("unknown service -1", 4), 1},
        {"array", prog("fun 1; word 22"), "", "", "", err("illegal instruction", 4), 1},
        {"callsym", prog("fun 1; word 2343"), "", "", "", err("illegal instruction", 4), 1},
        {"op0", prog("fun 1; word 0"), "", "", "", err("illegal instruction", 4), 1},
        {"op15", prog("fun 1; word 15"), "", "", "", err("illegal instruction", 4), 1},
        {"op43", prog("fun 1; word 43"), "", "", "", err("illegal instruction", 4), 1},
        {"op255", prog("fun 1; word -1"), "", "", "", err("illegal instruction", 4), 1},
    };
    for (const Case &c : cases)
        check(c);
}

// The program below runs 8 instructions: call, fun, lit, sys, lit, sys, ret, sys 13.
TEST(RunError, StepLimit) {
    const std::string p = prog("fun 1; lit 1; sys 1; lit 2; sys 1; ret 1");
    const Case cases[] = {
        {"steps-8", p, "--max-steps 8", "", "12", "", 0},
        {"steps-7", p, "--max-steps 7", "", "12", err("step limit reached", 2), 1},
        {"steps-5", p, "--max-steps 5", "", "1", err("step limit reached", 7), 1},
        {"steps-0", p, "--max-steps 0", "", "", err("step limit reached", 1), 1},
        // The limit is checked before anything else about the instruction, but a fall-through
        // past the last word fails at once, at that word, even as the last step allowed.
        {"steps-before-illegal", prog("fun 1; word 22"), "--max-steps 2", "", "",
         err("step limit reached", 4), 1},
        {"steps-before-end", prog("fun 1"), "--max-steps 2", "", "",
         err("code address 4 out of range", 3), 1},
    };
    for (const Case &c : cases)
        check(c);
}

} // namespace
