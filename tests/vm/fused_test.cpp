// The fused handlers of the fast path: runs of words that they cover, failing at each place
// where a single word can fail, and entered in the middle. Every case runs as it is (the
// fast path) and under a step limit far past its end (the checked path, one word at a
// time); both must give the expected output, error line and status. Each case names the
// fused form it is about and where it starts, and the load must have chosen that form there.
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

namespace {

// A case, and the handler that the load must choose for the fast path at address at.
struct Fused {
    int at;
    std::string handler;
    Case run;
};

void checkfused(const Fused &f) {
    bothpaths(f.run);
    std::vector<std::string> h = handlers(f.run.name, f.run.obj, f.run.args);
    std::string all;
    for (size_t a = 1; a < h.size(); a++)
        all += std::to_string(a) + " " + h[a] + "\n";
    ASSERT_LT((size_t)f.at, h.size()) << f.run.name;
    EXPECT_EQ(h[f.at], f.handler) << "case " << f.run.name << ", handlers:\n" << all;
}

// Main's code starts at address 3 (fun), its fp is 2000 and the stack's first word 2000:
// --memory 2002 leaves the stack two words.
TEST(Fused, StackChecksFailWhereSingleWordsFail) {
    const Fused cases[] = {
        // get; get; get: the third push overflows, with two words of room.
        {4,
         "fused get get get",
         {"overflow-third-push", prog("fun 1; get 1; get 1; get 1; add; add; sys 1; ret 1"),
          "--memory 2002", "", "", err("stack overflow", 6), 1}},
        {6,
         "fused get get get",
         {"fits-three-pushes",
          prog("fun 1; lit 2; put 1; get 1; get 1; get 1; add; add; sys 1; ret 1"), "--memory 2003",
          "", "6", "", 0}},
        // lit; add on an empty stack: the add underflows, after the lit's push.
        {4,
         "fused lit add put",
         {"underflow-in-run", prog("fun 1; lit 5; add; put 1; ret 1"), "", "", "",
          err("stack underflow", 5), 1}},
        // get; lit; lt; jt with the stack one word short of room for the lit.
        {4,
         "fused get lit lt jt",
         {"overflow-before-test", prog("fun 1; get 1; lit 3; lt; jt 1; ret 1"), "--memory 2001", "",
          "", err("stack overflow", 5), 1}},
        // A ret whose new sp falls below the stack, after the get of its value.
        {4,
         "fused get ret",
         {"ret-below-stack", prog("fun 1; get 1; ret 5"), "", "", "", err("stack underflow", 5),
          1}},
        // After fun 2 only one stack word is left: the second push fails.
        {4,
         "fused get get lt jt",
         {"gg-cmp-full", prog("fun 2; get 1; get 1; lt; jt 1; ret 2"), "--memory 2002", "", "",
          err("stack overflow", 5), 1}},
        {4,
         "fused get lit lt jt",
         {"gl-cmp-full", prog("fun 2; get 1; lit 1; lt; jt 1; ret 2"), "--memory 2002", "", "",
          err("stack overflow", 5), 1}},
        {4,
         "fused get lit add",
         {"gl-add-full", prog("fun 2; get 1; lit 1; add"), "--memory 2002", "", "",
          err("stack overflow", 5), 1}},
        {4,
         "fused lit lt jt",
         {"cmp-j-one-operand", prog("fun 1; lit 1; lt; jt 1; ret 1"), "", "", "",
          err("stack underflow", 5), 1}},
        // call and the callee's fun: the callee's 20 locals do not fit.
        {4,
         "fused call fun",
         {"fun-overflow", prog("fun 1; call f; ret 1; f: fun 21; ret 21"), "--memory 2010", "", "",
          err("stack overflow", 6), 1}},
    };
    for (const Fused &c : cases)
        checkfused(c);
}

TEST(Fused, DataChecksFailAtTheirWord) {
    const Fused cases[] = {
        // get; lit; ldx: the index -5 below word 0.
        {4,
         "fused get lit ldx",
         {"index-below-memory", prog("fun 1; get 1; lit -5; ldx; sys 1; ret 1"), "", "", "",
          err("memory address out of range", 6), 1}},
        // The remainder x - x / k * k with k = 0: the division fails, the put never runs.
        {6,
         "fused get get lit div lit mul sub put",
         {"remainder-by-zero",
          prog("fun 3; lit 7; put 1; get 2; get 1; lit 0; div; lit 0; mul; sub; put 2; ret 3"), "",
          "", "", err("division by zero", 9), 1}},
        {6,
         "fused get get lit div lit mul sub put",
         {"remainder",
          prog("fun 3; lit 17; put 1; get 1; get 1; lit 5; div; lit 5; mul; sub; "
               "put 2; get 2; sys 1; ret 3"),
          "", "", "2", "", 0}},
        // a[i] = v with the array's address out of memory.
        {6,
         "fused get get lit stx",
         {"store-out-of-memory", prog("fun 1; lit 1048576; put 1; get 1; get 1; lit 9; stx; ret 1"),
          "", "", "", err("memory address out of range", 9), 1}},
        {4,
         "get",
         {"gg-first-outside", prog("fun 1; get 2001; get 1; lt; jt 1"), "", "", "",
          err("memory address out of range", 4), 1}},
        {7,
         "jt far",
         {"target-outside", prog("fun 2; get 1; lit 1; lt; jt 100"), "", "", "",
          err("code address 107 out of range", 7), 1}},
        // A frame offset past the stack's first word is not fused: the get reports it.
        {5,
         "get",
         {"offset-outside-memory", prog("fun 1; get 1; get 2001; add; put 1; ret 1"), "", "", "",
          err("memory address out of range", 5), 1}},
    };
    for (const Fused &c : cases)
        checkfused(c);
}

TEST(Fused, JumpsIntoTheMiddleOfARun) {
    const Fused cases[] = {
        // The loop enters `get 1; lit 1; add; put 1` at its lit, with the value of get 2
        // below: 10 + 1, then the counter counts down from 3.
        {8,
         "fused get lit add put",
         {"into-arith",
          prog("fun 3; lit 3; put 2; lit 10; jmp mid; top: get 1; mid: lit 1; add; "
               "put 1; get 1; sys 1; lit 32; sys 2; dec 2; get 2; jt top; ret 3"),
          "", "", "11 12 13 ", "", 0}},
        // Entered in the middle: only lit 3; lt; jt run, on the 7 pushed before the jump.
        {6,
         "fused get lit lt jt",
         {"enter-middle",
          prog("fun 2; lit 7; jmp mid; get 1; mid: lit 3; lt; jt yes; lit 0; sys 1; ret 2;"
               "yes: lit 1; sys 1; ret 2"),
          "", "", "0", "", 0}},
        // && of two tests: the first false jumps past the second to the lit 0.
        {9,
         "fused lit eq jmp jt",
         {"and-join",
          prog("fun 1; lit 1; lit 2; gt; jf no; lit 3; lit 3; eq; jmp join; no: lit 0; "
               "join: jt yes; lit 0; sys 1; ret 1; yes: lit 1; sys 1; ret 1"),
          "", "", "0", "", 0}},
        {9,
         "fused lit eq jmp jt",
         {"and-join-true",
          prog("fun 1; lit 2; lit 1; gt; jf no; lit 3; lit 3; eq; jmp join; no: "
               "lit 0; join: jt yes; lit 0; sys 1; ret 1; yes: lit 1; sys 1; ret 1"),
          "", "", "1", "", 0}},
    };
    for (const Fused &c : cases)
        checkfused(c);
}

// Every comparison with jt and jf after get/get, get/lit and a longer load, both ways; each
// comparison and its jump run fused with the loads before them.
TEST(Fused, ComparisonsAgreeWithSingleSteps) {
    const char *cmps[] = {"eq", "ne", "lt", "le", "ge", "gt"};
    auto holds = [](int c, int x, int y) {
        const bool r[] = {x == y, x != y, x<y, x <= y, x >= y, x> y};
        return r[c];
    };
    std::string body = "fun 3; lit 2; put 1";
    std::string want;
    std::vector<std::pair<int, std::string>> forms; // address, the fused form chosen there
    // next: the address of the word that body's next item becomes, after the startup words.
    auto next = [&] { return 2 + (int)assemble(body).size() + 1; };
    int n = 0;
    for (int c = 0; c < 6; c++)
        for (std::string j : {"jt", "jf"})
            for (int x : {1, 2, 3})
                for (int form = 0; form < 3; form++) {
                    std::string l = "L" + std::to_string(n++);
                    std::string load = form == 0   ? "get 2; get 1"
                                       : form == 1 ? "get 2; lit 2"
                                                   : "get 2; lit 0; add; get 1";
                    body += "; lit " + std::to_string(x) + "; put 2";
                    const char *fused[] = {"fused get get ", "fused get lit ", "fused get "};
                    forms.push_back({next() + (form == 2 ? 3 : 0),
                                     fused[form] + std::string(cmps[c]) + " " + j});
                    body += "; " + load + "; " + cmps[c] + "; " + j + " " + l +
                            "; lit 0; sys 1; jmp " + l + "e; " + l + ": lit 1; sys 1; " + l +
                            "e: lit 32; sys 2";
                    want += (holds(c, x, 2) == (j == "jt")) ? "1 " : "0 ";
                }
    body += "; get 1; lit 5; add; sys 1; get 1; lit 5; sub; sys 1; get 1; get 1; mul; sys 1;"
            "ret 3";
    want += "7-34";
    check({"fused", prog(body), "", "", want, "", 0});
    check({"single", prog(body), "--max-steps 100000", "", want, "", 0});
    std::vector<std::string> h = handlers("fused", prog(body));
    for (const auto &[at, form] : forms)
        EXPECT_EQ(at < (int)h.size() ? h[at] : "(none)", form) << "at " << at;
}

} // namespace
