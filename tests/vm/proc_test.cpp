// Processes: what `sys` 14 starts, the frame each one shares, the order of turns, yield, the
// `ret` that waits for a frame's processes, stack slots and their reuse, and the errors, the
// step limit and the trace naming the process. Programs are hand-assembled; `run` below is
// the function a compiled program writes for `run(...)`, and prog puts main at address 3.
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

namespace {

const std::string run = "run: fun 1; get 1; sys 14; ret 2; ";

// Two processes print their digit three times each while main prints 0 three times: the
// turns interleave by --slice, the next turn going to the next higher process number.
TEST(Process, TurnOrder) {
    const std::string p = prog("fun 1; lit b1; call run; lit b2; call run;"
                               "lit 0; sys 1; lit 0; sys 1; lit 0; sys 1; ret 1;"
                               "b1: lit 1; sys 1; lit 1; sys 1; lit 1; sys 1; sys 13;"
                               "b2: lit 2; sys 1; lit 2; sys 1; lit 2; sys 1; sys 13;" +
                               run);
    const Case cases[] = {
        {"slice-default", p, "", "", "000111222", "", 0},
        {"slice-100", p, "--slice 100", "", "000111222", "", 0},
        {"slice-5", p, "--slice 5", "", "111220002", "", 0},
        {"slice-2", p, "--slice 2", "", "111202020", "", 0},
        {"slice-1", p, "--slice 1", "", "111202020", "", 0},
        // The checked path takes the same turns.
        {"slice-5-steps", p, "--slice 5 --max-steps 1000", "", "111220002", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(Process, Yield) {
    const Case cases[] = {
        // Each yield hands the turn to the next higher number, wrapping around to main.
        {"ping-pong",
         prog("fun 1; lit b1; call run; lit b2; call run; sys 15; lit 0; sys 1; ret 1;"
              "b1: lit 1; sys 1; sys 15; lit 1; sys 1; sys 13;"
              "b2: lit 2; sys 1; sys 15; lit 2; sys 1; sys 13;" +
              run),
         "", "", "12012", "", 0},
        // Alone, a process that yields goes on; its number is 0. With and without a sys 14
        // word in the code (here one that never runs).
        {"alone", prog("fun 1; sys 15; lit 7; sys 1; sys 16; sys 1; ret 1"), "", "", "70", "", 0},
        {"alone-launch-code", prog("fun 1; sys 15; sys 16; sys 1; ret 1; sys 14"), "", "", "0", "",
         0},
        // Alone after a yield, a process gets a whole new turn: main's second turn of 6 runs
        // from lit b to run's ret, creating process 1 at its 5th instruction, so process 1
        // prints before main does. Counting on from the first turn would print 0 first.
        {"fresh-turn",
         prog("fun 1; sys 15; lit b; call run; lit 0; sys 1; ret 1; b: lit 1; sys 1; sys 13;" +
              run),
         "--slice 6", "", "10", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(Process, SharedFrame) {
    const Case cases[] = {
        // Started through run, a process shares the frame of run's caller: it reads and
        // writes main's local 1, which main sees after handing over its turn.
        {"caller-frame-yield",
         prog("fun 2; lit 1; put 1; lit b; call run; sys 15; get 1; sys 1; ret 2;"
              "b: get 1; lit 41; add; put 1; sys 13;" +
              run),
         "", "", "42", "", 0},
        {"caller-frame-no-yield",
         prog("fun 2; lit 1; put 1; lit b; call run; get 1; sys 1; ret 2;"
              "b: get 1; lit 41; add; put 1; get 1; sys 1; sys 13;" +
              run),
         "", "", "142", "", 0},
        // main's own sys 14: main's call is process 0's first, so the process shares the
        // start frame with the fp that call saved, the stack's first word. main returns at
        // once and process 0 ends first; the program ends when process 1 has.
        {"start-frame", prog("fun 1; lit b; sys 14; ret 1; b: ref 0; sys 1; sys 13"), "", "",
         "2000", "", 0},
        // A run body with no call of its own starts one directly: the new process shares
        // the body's frame (main's) with the body's fp.
        {"body-starts-one",
         prog("fun 2; lit b; call run; ref 0; sys 1; lit 32; sys 2; ret 2;"
              "b: lit c; sys 14; sys 13; c: ref 0; sys 1; sys 13;" +
              run),
         "", "", "2001 2001", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

// f starts a worker over its two locals and returns at once, but its ret waits until the
// worker, which yields after every step, has ended: main then prints the sum 1..50 that the
// worker left in the global, built in f's locals all along.
TEST(Process, WaitingReturn) {
    const std::string f = "f: fun 3; lit w; call run; ret 3;"
                          "w: get 1; lit 50; eq; jt out; inc 1; get 2; get 1; add; put 2; sys 15;"
                          "jmp w; out: get 2; st 1000; sys 13;";
    const Case cases[] = {
        {"sum", prog("fun 1; call f; ld 1000; sys 1; ret 1;" + f + run, "", {"s 4 1000 1 0"}), "",
         "", "1275", "", 0},
        {"sum-slice-1",
         prog("fun 1; call f; ld 1000; sys 1; ret 1;" + f + run, "", {"s 4 1000 1 0"}), "--slice 1",
         "", "1275", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

// g prints the first word of the running process's stack: its fp right after a call from
// an empty stack. With 100000 words and segments of 1000, slot j starts at 100000 - 1000 j.
const std::string g = "g: fun 1; ref 0; sys 1; lit 32; sys 2; ret 1;";
const std::string mem = "--memory 100000 --stack 1000";

TEST(Process, Slots) {
    const Case cases[] = {
        // Process 1 ends before 2 starts: 2 takes slot 1 again, 3 the next.
        {"reuse",
         prog("fun 1; lit b; call run; sys 15; lit b; call run; lit b; call run; ret 1;"
              "b: call g; sys 13;" +
              g + run),
         mem, "", "99000 99000 98000 ", "", 0},
        // Process 1 starts 2 inside its call of h, then ends there: 2 shares h's frame, on
        // slot 1, so slot 1 stays taken (3 gets slot 3) until 2 has ended (4 gets slot 1).
        {"held-by-shared-frame",
         prog("fun 1; lit a; call run; sys 15; lit c; call run; sys 15; sys 15; sys 15; sys 15;"
              "lit c; call run; ret 1;"
              "a: call g; call h; h: fun 1; lit b; call run; sys 13;"
              "b: call g; sys 15; sys 15; sys 15; sys 13;"
              "c: call g; sys 13;" +
              g + run),
         mem, "", "99000 98000 97000 99000 ", "", 0},
        // 31 processes live at once, each waiting for main's flag.
        {"thirty-one",
         prog("fun 2; lit 31; put 1; top: lit s; call run; dec 1; get 1; jt top;"
              "lit 1; st 1000; lit 7; sys 1; ret 2;"
              "s: ld 1000; jt done; sys 15; jmp s; done: sys 13;" +
                  run,
              "", {"flag 4 1000 1 0"}),
         "", "", "7", "", 0},
        // The 32nd fails at run's sys 14 (address 11).
        {"too-many", prog("fun 1; top: lit s; call run; jmp top; s: sys 15; jmp s;" + run), "", "",
         "", err("too many processes", 11), 1},
    };
    for (const Case &c : cases)
        check(c);
}

// f starts 1000 processes one after another, each counting itself in a global and noting
// its number; they end as they go, so slots are freed and taken again all along.
TEST(Process, ManyInALoop) {
    const std::string p =
        prog("fun 1; call f; ld 1000; sys 1; lit 32; sys 2; ld 1001; sys 1; ret 1;"
             "f: fun 2; lit 1000; put 1; top: lit b; call run; dec 1; get 1; jt top; ret 2;"
             "b: ld 1000; lit 1; add; st 1000; sys 16; st 1001; sys 13;" +
                 run,
             "", {"count 4 1000 1 0", "last 4 1001 1 0"});
    const Case cases[] = {
        {"thousand", p, "", "", "1000 1000", "", 0},
        {"thousand-slice-7", p, "--slice 7", "", "1000 1000", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST(Process, Errors) {
    // Addresses: 3 fun, 4 lit b, 5 call run, 6 ret, 7 b..., then run.
    const Case cases[] = {
        {"overflow", prog("fun 1; lit b; call run; ret 1; b: lit 1; lit 2; lit 3; sys 13;" + run),
         "--stack 2", "", "", err("stack overflow", 9, 1), 1},
        {"fits", prog("fun 1; lit b; call run; ret 1; b: lit 1; lit 2; sys 13;" + run), "--stack 2",
         "", "", "", 0},
        {"underflow", prog("fun 1; lit b; call run; ret 1; b: add; sys 13;" + run), "", "", "",
         err("stack underflow", 7, 1), 1},
        {"division", prog("fun 1; lit b; call run; ret 1; b: lit 1; lit 0; div; sys 13;" + run), "",
         "", "", err("division by zero", 9, 1), 1},
        // A ret with an empty control stack does not wait: its new sp lies below the
        // process's own stack.
        {"ret-without-call", prog("fun 1; lit 6; sys 14; ret 1"), "", "", "",
         err("stack underflow", 6, 1), 1},
        // sys 14 checks the pop, then the address, then a free slot.
        {"launch-underflow", prog("fun 1; sys 14; ret 1"), "", "", "", err("stack underflow", 4),
         1},
        {"launch-address-0", prog("fun 1; lit 0; sys 14; ret 1"), "", "", "",
         err("code address 0 out of range", 5), 1},
        {"launch-address-past", prog("fun 1; lit 7; sys 14; ret 1"), "", "", "",
         err("code address 7 out of range", 5), 1},
        // Falling off the code as the last instruction of a turn fails at once, in that
        // process, before main's print.
        {"fall-through", prog("fun 1; lit b; call run; lit 9; sys 1; ret 1;" + run + "b: lit 5"),
         "--slice 1", "", "", err("code address 14 out of range", 13, 1), 1},
        // Process 1 recurses until all calls together reach the limit: main's one and its own.
        {"call-stack", prog("fun 1; lit b; call run; ret 1; b: call b;" + run), "", "", "",
         err("call stack overflow", 7, 1), 1},
    };
    for (const Case &c : cases)
        check(c);
}

// Two processes one after the other (f's ret waits for each) go 999990 calls deep and end
// there with sys 13: the calls of one that has ended no longer count towards the limit.
TEST(Process, EndedCallsFreed) {
    const std::string r = "r: fun 1; ld 1000; jf out; ld 1000; lit 1; sub; st 1000; call r;"
                          "out: sys 13;";
    check({"deep-twice",
           prog("fun 1; call f; call f; lit 1; sys 1; ret 1;"
                "f: fun 1; lit 999990; st 1000; lit b; call run; ret 1; b: call r;" +
                    r + run,
                "", {"n 4 1000 1 0"}),
           "", "", "1", "", 0});
}

// main (3 fun, 4 lit, 5 call run, 6 ret) starts b (7 lit 1, 8 sys 1, 9 sys 13) through run
// (10..13). Its ret waits for process 1, as no step.
TEST(Process, StepLimitAndTrace) {
    const std::string p =
        prog("fun 1; lit b; call run; ret 1; b: lit 1; sys 1; sys 13;" + run, "", {"run 6 10 1 1"});
    const Case cases[] = {
        {"steps-8", p, "--max-steps 8", "", "", err("step limit reached", 7, 1), 1},
        {"steps-11", p, "--max-steps 11", "", "1", err("step limit reached", 6), 1},
        {"steps-13", p, "--max-steps 13", "", "1", "", 0},
        // From the first line after the sys 14 that creates process 1, each line names the
        // process, and the depth is of that process's own stack.
        {"trace", p, "--trace", "", "1",
         "1\tcall.main\t0\n"
         "3\tfun.1\t0\n"
         "4\tlit.7\t0\n"
         "5\tcall.run\t1\n"
         "10\tfun.1\t1\n"
         "11\tget.1\t1\n"
         "12\tsys.14\t2\n"
         "13\tret.2\t1\t0\n"
         "7\tlit.1\t0\t1\n"
         "8\tsys.1\t1\t1\n"
         "9\tsys.13\t0\t1\n"
         "6\tret.1\t0\t0\n"
         "2\tsys.13\t0\t0\n",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

// Code that holds a sys 14 word reserves the 31 slots at the end of memory: process 0's
// stack ends below them, and the program must fit below it.
TEST(Process, MemoryLayout) {
    const std::string launch = prog("fun 1; lit 5; sys 1; ret 1; sys 14");
    // The stack's first word is 2000; below 100000 - 31 S that holds for S up to 3161.
    const Case cases[] = {
        {"slots-fit", launch, "--memory 100000 --stack 3161", "", "5", "", 0},
        {"slots-too-big", launch, "--memory 100000 --stack 3162", "", "",
         "stackvm: memory too small: 100000 words\n", 2},
        {"default-stack-small-memory", launch, "--memory 100000", "", "",
         "stackvm: memory too small: 100000 words\n", 2},
        {"no-launch-word", prog("fun 1; lit 5; sys 1; ret 1"), "--memory 2001", "", "5", "", 0},
        // With 5000 words and segments of 10, process 0's last word is 4689: fun 2690
        // leaves room for one more word, fun 2691 for none.
        {"stack-below-slots", prog("fun 2690; lit 5; sys 1; ret 2690; sys 14"),
         "--memory 5000 --stack 10", "", "5", "", 0},
        {"stack-below-slots-full", prog("fun 2691; lit 5; sys 1; ret 2691; sys 14"),
         "--memory 5000 --stack 10", "", "", err("stack overflow", 4), 1},
    };
    for (const Case &c : cases)
        check(c);
}

} // namespace
