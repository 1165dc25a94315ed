// The page's translator's emitter: the code of the function's cases, word by word
// (stackvm/wasmemit.cpp: the stack's slots, the blocks' guards, the stops, the jumps, the
// registers' load and save, a call and a return; stackvm/wasmword.cpp: each word's code).
//
// What it keeps where: the registers live in the function's locals while it runs (sp and fp
// as byte addresses of their words, the active calls csp, the call pool's highest record),
// loaded from process 0's row at the start (LOAD) and written back at the end (SAVE), as the
// checked path's loop keeps them in its variables; the call records are the checked path's
// own, written at each call and return (PUSHCALL, POPCALL). Within a block the words that
// it pushes stay in locals, or as constants, until something could read memory there.
#pragma once

#include "stackvm/plan.h"
#include "stackvm/wasmbin.h"

#include <cstdint>
#include <vector>

// The function's locals: its parameter, the budget left; then the registers (sp and fp as
// byte addresses of their words), the call pool's highest record while the code runs, the
// pause at a return point and the step in progress, scratch, the stack words that a block
// keeps in locals (NTEMP of them), and two of 64 bits.
constexpr int NTEMP = 24;
// clang-format off
enum : int {
    lLEFT, lPC, lSP, lFP, lCSP, lHIGH, lPAUSE, lPDEPTH, lKIND, lCALLS, lX, lY, lR, lTEMP,
    lT = lTEMP + NTEMP, lSERIAL
};
// clang-format on

// The types of the module: (i32) -> i32, (i32) -> (), () -> i32, () -> ().
enum : int { tRUN, tVOID, tNONE, tNOTHING, NTYPES };

// wasmknows: whether the emitter runs the word itself (stackvm/plan.h's translates).
bool wasmknows(int o, int32_t v);

// Addresses in the machine's memory, which the module shares: a pointer of this build is an
// offset in it.
inline uint32_t at(const void *p) { return (uint32_t)(uintptr_t)p; }

// The function's body, case after case. A case runs from its first word a through the
// conditional jumps (each taken one leaves it, the other goes on), until a jmp, call or
// ret, a stop or CASE_MAX words. Each run between jumps is a block: its guard subtracts its
// words from the budget and checks the stack for them, its words keep what they push in
// locals where they can (a slot's kind below), and whatever leaves the block finds the
// stack in memory.
struct emitter : wbytes {
    const plan &p;
    bool withsteps; // the function looks for the end of a step

    int c = 0;        // the case's number
    int a = 0;        // the case's first word
    int slow = 0;     // branch depths of $slow and $top from the case's loop
    int top = 0;      //
    int level = 0;    // ifs and blocks opened inside the loop
    int b = 0, e = 0; // the block in progress: its first word and the word after it
    int d = 0;        // words sp has moved since the block's start (lSP stays there)
    int kmin = 0;     // the lowest slot the block can push to
    // Where the stack word k above the block's sp is: in memory, in the temporary local for
    // k, or a constant; slots below kmin are in memory, and so are those from kmin + NTEMP on,
    // which have no local: slots holds NTEMP at most, however many words a fun pushes.
    enum : uint8_t { MEM, TEMP, CONST };
    struct slot {
        uint8_t kind;
        int32_t c;
    };
    std::vector<slot> slots; // by k - kmin
    int virtuals = 0;        // slots not in memory
    bool inmemory = false;   // pushes go to memory (after a fun whose locals the rest pops)

    emitter(const plan &pl, bool steps) : p(pl), withsteps(steps) {}

    // The registers from process 0's row into the locals, and back.
    void LOAD();
    void SAVE();
    // The code of case c, which starts at word first, of ncases.
    void emitcase(int c, int ncases);

    // The stack's slots.
    slot &at(int k) { return slots[(size_t)(k - kmin)]; }
    bool intemp(int k) const { return k >= kmin && k - kmin < (int)slots.size(); }
    uint32_t address(int k);
    void value(int k);
    void mark(int k, uint8_t kind, int32_t c = 0);
    void pushed();
    void pushconst(int32_t c);
    void popped() { d--; } // the word stays in memory above sp, or in its slot
    void spill(bool keep);
    void commit();

    // Control: an if's open and close, the stops to the checked path, jumps to a case.
    void open();
    void close();
    void stopat(int w);
    void stopif(int w);
    void jump(int to);
    void stepstop(int w);
    void printed(int w);
    void callfn(uintptr_t f, int type);

    void block(int from);
    void binary(int wop);
    void word1(int w);
    void PUSHCALL(int w);
    void POPCALL(int w);
    void recaddr();
};
