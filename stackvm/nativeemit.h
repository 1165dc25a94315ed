// The native translator's emitter (stackvm/nativeword.cpp): the x86-64 code of the plan's
// cases, word by word, through asmjit's assembler (Debian's libasmjit-dev: an assembler made
// for code written at run time, so that no instruction is encoded by hand here).
//
// What it keeps in registers while the code runs: rbx the base of data memory, r12 sp and
// r13 fp as addresses of their words, r14d the budget left, r15d the active calls (csp),
// rbp the call pool (stackvm/machine.h's calls). They are loaded from process 0's row at
// the entry (LOAD) and written back at every exit (SAVE), where eax holds pc. Every word
// reads and writes data memory as its step does, in the same order, so that the checked
// path can take over at any word; within a block sp moves by amounts known here, so the
// operands lie at fixed distances from r12, which moves once at the block's end (commit)
// or before a stop. The call records are the checked path's own, kept as one process keeps
// them (PUSHCALL, POPCALL): records 1 to csp in use, each the next of the one after it.
#pragma once

#include "stackvm/plan.h"

#include <asmjit/x86.h>

#include <vector>

struct nemitter {
    asmjit::x86::Assembler &a;
    const plan &p;
    std::vector<asmjit::Label> caselabel; // by word: the case that starts there
    asmjit::Label exit;                   // SAVE and return, eax = pc
    asmjit::Label dispatch;               // to the case of pc in eax, or the exit
    // A way out to the checked path before word w, out of line: sp moved by d words first,
    // give words given back to the budget.
    struct stub {
        asmjit::Label l;
        int d, w, give;
    };
    std::vector<stub> stubs;

    int c = 0, first = 0; // the case and its first word
    int b = 0, e = 0;     // the block in progress: its first word and the word after it
    int d = 0;            // words sp has moved since the block's start (r12 stays there)

    nemitter(asmjit::x86::Assembler &as, const plan &pl) : a(as), p(pl) {}

    asmjit::x86::Mem slot(int k); // the stack word k above the block's sp at its start
    asmjit::Label stopat(int w);  // a stub before word w (in the block in progress)
    void commit();
    void jump(int to);
    void block(int from);
    void emitcase(int c);
    void emitstubs();
    void word1(int w);
    void compare(int w);
    void LOAD();
    void SAVE();
    void PUSHCALL(int w);
    void POPCALL(int w);
};

// nativeknows: whether the emitter runs the word itself (stackvm/plan.h's translates).
bool nativeknows(int o, int32_t v);
