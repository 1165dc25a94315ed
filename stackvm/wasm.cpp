// The page's fast path: the loaded program translated into one WebAssembly module (see
// stackvm/wasm.h), which the browser compiles to machine code; this file assembles the
// module and keeps it with its plan. The parts: stackvm/plan.h (where cases start, which
// words stop), stackvm/wasmbin.h (the encoding), stackvm/wasmemit.h (the code of the cases
// and the words), stackvm/run.cpp (jitresume, the hand-off at run time).
//
// The module's one function is a
// dispatch on pc and a case for every word where control can arrive other than from the
// word before (1, the targets, the words after jumps, calls and rets, and around every
// stop, the words left to the checked path). A case runs from its first word through the
// conditional jumps, each taken one leaving it (back to the case's own loop when the
// target is its first word, else by the dispatch), until a jmp, call or ret, a stop or
// CASE_MAX words.
//
// The words between two jumps are a block. Its guard checks at its entry what the fused
// forms' guards check, for all its words at once: that the budget holds them all, and that
// none of their pops and pushes leaves the stack; the data checks (an indexed address, a
// divisor, a string's end) and a call's and a ret's stay at their word. A check that fails
// stops the code before the word it is about, with the registers and memory as they stood
// there, and the checked path runs that word, failing or not as it does alone, and the
// words after it up to one where a case starts.
//
// Within a block sp moves by amounts known here, so each word's operands lie at fixed
// distances from sp at the block's entry, and sp is set once at its end. What a block
// pushes it keeps in locals (or as a constant) until something could read memory there,
// and then writes where the checked path would have written it; a popped word stays in
// memory above sp, where a program can still read it. Process 0 is the only process (code
// that can start processes is not translated), so its stack's bounds are constants; the
// call records are the checked path's, kept as it keeps them, so that either path can take
// over at any word.
#include "stackvm/wasm.h"

#include "codegen/opcodes.h"
#include "stackvm/machine.h"
#include "stackvm/plan.h"
#include "stackvm/wasmbin.h"
#include "stackvm/wasmemit.h"

#include <cstddef>
#include <vector>

jitfunction jitrun, jitstep;
int32_t jitpausepc, jitpausedepth;

// What the browsers compile: a function's body of at most 7654321 bytes (the limit of the
// WebAssembly JavaScript interface) and a br_table of at most 65520 entries (V8's). The
// dispatch has an entry per code address, so longer code, which no compiled source reaches,
// runs on the checked path alone, as does a body past the bound.
constexpr int DISPATCH_MAX = 65520;
constexpr size_t BODY_MAX = 7654321;

// A module and the plan it was made from, one for runs and one for steps: made, the last
// one jitmake wrote; installed, the plan of the function that jitinstall put in place.
struct jitmodule {
    wbytes bytes;
    plan p;
};
static jitmodule made[2];
static plan installed[2];
static int lastmade;

// function: the body of the module's one function for plan p.
static bool function(const plan &p, bool steps, wbytes &body) {
    const int n = p.n;
    const int ncases = (int)p.first.size();
    emitter f(p, steps);
    // Locals after the parameter: the i32 ones, then two i64.
    f.uleb(2);
    f.uleb(lT - 1);
    f.byte(wTI32);
    f.uleb(2);
    f.byte(wTI64);
    f.LOAD();
    // block $out; loop $top; block $slow; block $case(ncases-1) ... block $case0;
    // br_table on pc; end $case0 (case 0's code) ... end $slow; br $out; end $top; end $out.
    f.op(wBLOCK);
    f.byte(wVOID);
    f.op(wLOOP);
    f.byte(wVOID);
    f.op(wBLOCK);
    f.byte(wVOID);
    for (int c = 0; c < ncases; c++) {
        f.op(wBLOCK);
        f.byte(wVOID);
    }
    f.get(lPC);
    f.op(wBRTABLE);
    f.uleb((uint64_t)n + 2);
    for (int w = 0; w <= n + 1; w++)
        f.uleb(w >= 1 && w <= n && p.caseof[w] >= 0 ? (uint64_t)p.caseof[w] : (uint64_t)ncases);
    f.uleb(ncases); // default: the checked path
    for (int c = 0; c < ncases; c++) {
        f.op(wEND); // of case c's block: its code follows
        f.emitcase(c, ncases);
    }
    f.op(wEND); // $slow: the registers stand before a word for the checked path
    f.br(wBR, 1);
    f.op(wEND); // $top
    f.op(wEND); // $out
    f.SAVE();
    f.get(lLEFT);
    f.op(wEND);
    if (f.bin.size() > BODY_MAX) return false;
    body.bin.swap(f.bin);
    return true;
}

bool jitmake(bool steps) {
    jitmodule &m = made[steps];
    lastmade = steps;
    m.bytes.bin.clear();
    if (loaded.haslaunch || loaded.ncode + 2 > DISPATCH_MAX) return false;
    m.p = makeplan(wasmknows);
    wbytes body;
    if (!function(m.p, steps, body)) return false;

    // The module: types, imports (the memory, the services), the function, its export.
    static const uint8_t head[] = {0, 'a', 's', 'm', 1, 0, 0, 0};
    wbytes &s = m.bytes;
    s.bin.assign(head, head + sizeof head);
    // The types, in the order of their numbers (tRUN, ...): parameters, then results.
    size_t sec = s.begin(secTYPE);
    s.uleb(NTYPES);
    for (int t = 0; t < NTYPES; t++) {
        bool param = t == tRUN || t == tVOID, result = t == tRUN || t == tNONE;
        s.byte(wFUNC);
        s.uleb(param ? 1 : 0);
        if (param) s.byte(wTI32);
        s.uleb(result ? 1 : 0);
        if (result) s.byte(wTI32);
    }
    s.end(sec);
    sec = s.begin(secIMPORT);
    s.uleb(2);
    s.name("m");
    s.name("memory");
    s.byte(2); // a memory of at least 0 pages
    s.byte(0);
    s.uleb(0);
    s.name("m");
    s.name("table");
    s.byte(1); // a table of functions, at least 0 long
    s.byte(wFUNCREF);
    s.byte(0);
    s.uleb(0);
    s.end(sec);
    sec = s.begin(secFUNCTION); // one function, of type 0
    s.uleb(1);
    s.uleb(0);
    s.end(sec);
    sec = s.begin(secEXPORT); // the function 0 as "run"
    s.uleb(1);
    s.name("run");
    s.byte(0);
    s.uleb(0);
    s.end(sec);
    sec = s.begin(secCODE);
    s.uleb(1);
    s.uleb(body.bin.size());
    s.append(body.bin);
    s.end(sec);
    return true;
}

const uint8_t *jitbytes() { return made[lastmade].bytes.bin.data(); }
int jitsize() { return (int)made[lastmade].bytes.bin.size(); }

void jitinstall(jitfunction f, bool steps) {
    (steps ? jitstep : jitrun) = f;
    installed[steps] = made[steps].p;
}

const plan &jitplan(bool steps) { return installed[steps]; }
