// The native translator's emitter (stackvm/nativeword.cpp): the x86-64 code of the plan's
// cases, word by word, through asmjit's assembler (Debian's libasmjit-dev: an assembler made
// for code written at run time, so that no instruction is encoded by hand here).
//
// What it keeps in registers while the code runs: rbx the base of data memory, r12 sp and
// r13 fp as addresses of their words, r14d the budget left, r15d the active calls (csp),
// rbp the call pool (stackvm/machine.h's calls). They are loaded from process 0's row at
// the entry (LOAD) and written back at every exit (SAVE), where eax holds pc. The call
// records are the checked path's own, kept as one process keeps them (PUSHCALL, POPCALL):
// records 1 to csp in use, each the next of the one after it.
//
// Within a block (a run of words with no jump inside) r12 stays at the block's sp and the
// stack words lie at known distances from it. Each word the block pushes is kept where it
// was made, in one of esi, edi, r8d to r11d or as a constant (the block's value stack,
// vslot), and written to its word only when something could see memory: before the block
// leaves (a jump, a call, a ret), before a service or a read of memory that may lie in the
// stack, and at every way out to the checked path, which finds every word as the words
// before it would have left it, the ones popped since included. A block that reads or
// writes locals starts with a guard that its stack words lie above fp, so a local is never
// one of the words kept in a register. A local's value stays in the register it was read
// into or written from (local) until the block ends or a store or service may change it:
// locals are written at once, so memory always holds them.
#pragma once

#include "stackvm/plan.h"

#include <asmjit/x86.h>

#include <vector>

// The code's own state beside the call pool (addressed from rbp, so it must lie within 2 GB
// of the pool): rsp at the entry, the active calls then, and the most the code may make
// before it leaves to the checked path. A call the code makes itself is an x86 call as well
// (16 bytes of the thread's stack, for the processor's prediction of the return), so the
// calls above entrycsp are the code's own and return by ret; the others by the dispatch.
struct nativestate {
    uint64_t rsp;
    int32_t entrycsp, limit;
};
extern nativestate nstate;
constexpr int NATIVE_FRAMES = 4096; // x86 calls at most per entry: 64 KB of stack

struct nemitter {
    asmjit::x86::Assembler &a;
    const plan &p;
    std::vector<asmjit::Label> caselabel; // by word: the case that starts there
    asmjit::Label exit;                   // SAVE and return, eax = pc
    asmjit::Label dispatch;               // to the case of pc in eax, or the exit
    // Where a stack word's value is: in its word (vMEM), in register reg, or the constant
    // imm; dirty when its word does not hold it yet.
    enum { vMEM, vREG, vIMM };
    struct vslot {
        int8_t kind = vMEM;
        int8_t reg = -1;
        bool dirty = false;
        int32_t imm = 0;
    };
    // A way out of line before word w: the stack words written (the dirty ones, k their
    // distance from r12), then sp moved by d words and give words given back to the budget,
    // and out to the checked path; or with back bound, only the words written (or a function
    // called), and back.
    struct stub {
        asmjit::Label l;
        int d, w, give;
        std::vector<std::pair<int, vslot>> writes;
        asmjit::Label back;
        const void *call = nullptr; // with back: this function called, the pool kept
    };
    std::vector<stub> stubs;

    int c = 0, first = 0; // the case and its first word
    int b = 0, e = 0;     // the block in progress: its first word and the word after it
    int gend = 0;         // the word after the last its guard paid for
    bool chain = false;   // the block goes on into the next case, past its guard
    int paid = 0;         // blocks up to this word are guarded already (by a fun's block)
    std::vector<asmjit::Label> inside; // by case: after its first block's guard
    // By case: after the stack checks of its first block's guard, before the budget; and
    // what those checks proved (its pops, pushes, and whether it reads locals).
    std::vector<asmjit::Label> past;
    asmjit::Section *cold = nullptr; // the guards of the cases a case goes into
    std::vector<int> topneed, topgrow;
    std::vector<char> toplocals;
    int bneed = 0, bgrow = 0; // the block in progress: its own pops and pushes, proven
    bool blocals = false;     // and that the words it reaches lie at or above fp
    int d = 0;                // words sp has moved since the block's start (r12 stays there)
    std::vector<vslot> vs;    // the block's stack words, word k at vs[k + vbase]
    int vbase = 0;
    int owner[16]; // by register id: the stack word whose value it holds, or NOWORD
    int local[16]; // by register id: the local (its offset) whose value it holds too, or 0
    int cc = -1;
    int32_t state = 0; // nstate's distance from the call pool   // the condition the flags hold for
                       // the word just emitted, or -1

    nemitter(asmjit::x86::Assembler &as, const plan &pl) : a(as), p(pl) {}

    asmjit::x86::Mem slot(int k); // the stack word k above the block's sp at its start
    asmjit::Label stopat(int w);  // a stub before word w (in the block in progress)
    vslot &at(int k) { return vs[(size_t)(k + vbase)]; }
    void release(int k);
    asmjit::x86::Gp take(int keep = -1, int keep2 = -1);
    asmjit::x86::Gp inreg(int k, int keep = -1);
    asmjit::Operand value(int k);
    void put(int k, asmjit::x86::Gp r);
    int cached(int v);
    void written(int v, int r);
    void putimm(int k, int32_t v);
    void store(int k);
    void flush();
    void forget();
    std::vector<std::pair<int, vslot>> dirty();
    void commit();
    void jump(int to);
    int extent(int from, int casefirst, bool &locals);
    void block(int from);
    bool roomproved(int t, int moved);
    void emitcase(int c);
    void emitstubs();
    void word1(int w);
    void compare(int w);
    void arith(int o);
    void address(int k, int w);
    void inmemory();
    void service(const void *f);
    void LOAD();
    void SAVE();
    void PUSHCALL(int w);
    void POPCALL(int w);
};

// nativeknows: whether the emitter runs the word itself (stackvm/plan.h's translates).
bool nativeknows(int o, int32_t v);
