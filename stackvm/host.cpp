// The machine as a library for a host that steps it, such as the web page: load an object
// file from bytes, run or step it, and read registers, frames, processes and memory. Plain C
// names and numbers only, so that a WebAssembly build can export them as they are.
#include "stackvm/vm.h"

#include "codegen/opcodes.h"

#include <cstring>

static std::string input; // kept here: setinput reads it as the program runs

extern "C" {

// vmload: the object file's n bytes, with the options of the command line (limit < 0: no
// step limit); 1 when it loaded, 0 after printing the load error on standard error. The
// program's output is captured for vmoutput; input is all of what it will read.
int vmload(const char *bytes, int n, int memwords, int stackwords, int turn, double limit,
           int trace, const char *in, int nin) {
    capture = true;
    captured.clear();
    input.assign(in, (size_t)nin);
    setinput(input.data(), input.size());
    slice = turn;
    maxsteps = limit < 0 ? -1 : (int64_t)limit;
    tracing = trace != 0;
    if (!loadtext("program.obj", bytes, (size_t)n, memwords, stackwords)) return 0;
    start();
    return 1;
}

// vmrun: resume for at most budget instructions, stopping before one at breakpc (0: none)
// in slot breakslot (-1: any) with breakdepth active calls (-1: any): rsENDED, rsFAILED or
// rsPAUSED.
int vmrun(double budget, int breakpc, int breakslot, int breakdepth) {
    return resume((int64_t)budget, breakpc, breakslot, breakdepth);
}

double vmsteps() { return (double)steps; }
int vmcur() { return cur; }

// vmproc: field k of slot s: 0 state (psFREE, psREADY, psWAIT, psENDED), 1 number, 2 pc,
// 3 sp, 4 fp, 5 first stack word, 6 last stack word, 7 active calls.
double vmproc(int s, int k) {
    if (s < 0 || s >= PROC_MAX) return 0;
    switch (k) {
    case 0: return pstate[s];
    case 1: return (double)pnum[s];
    case 2: return ppc[s];
    case 3: return psp[s];
    case 4: return pfp[s];
    case 5: return pbase[s];
    case 6: return ptop[s];
    case 7: return pcalls[s];
    default: return 0;
    }
}

// vmframe: field k of slot s's i-th active call, 0 the innermost: 0 return address, 1 the
// caller's fp, 2 the called function's address. The frame that call made has, as its fp,
// the process's fp for the innermost call and the fp saved by the next inner call otherwise.
int vmframe(int s, int i, int k) {
    if (s < 0 || s >= PROC_MAX || i < 0 || i >= pcalls[s]) return 0;
    int r = pctop[s];
    for (; i > 0; i--)
        r = crnext[r];
    switch (k) {
    case 0: return crret[r];
    case 1: return crfp[r];
    case 2: return crret[r] - 1 >= 1 && crret[r] - 1 <= ncode ? arg[crret[r] - 1] : 0;
    default: return 0;
    }
}

// vmword: memory word a, 0 outside memory.
int vmword(int a) { return a >= 0 && a < memsize ? mem[a] : 0; }
int vmmemsize() { return memsize; }

// vminstr: the instruction at code address a as the listing and the trace show it, a call
// with the name of the first function symbol at its target; "" outside the code.
const char *vminstr(int a) {
    static char text[SYMNAME_LEN + 32];
    text[0] = 0;
    if (a < 1 || a > ncode) return text;
    const char *name = op[a] == opcall ? callname(a) : "";
    instrtext(text, sizeof text, a, encode(op[a], arg[a]), name);
    return text;
}

// vmcallat: 1 when the word at code address a is a `call` (a host steps over it), else 0.
int vmcallat(int a) { return a >= 1 && a <= ncode && op[a] == opcall; }
int vmncode() { return ncode; }

// vmdefault: the command line's default of option k: 0 --memory, 1 --stack, 2 --slice.
int vmdefault(int k) { return k == 0 ? MEMORY_DEFAULT : k == 1 ? STACK_DEFAULT : SLICE_DEFAULT; }

// Symbols as the object file lists them, index 0 the first.
int vmnsym() { return nsym; }
const char *vmsymname(int i) { return i >= 0 && i < nsym ? symname[i] : ""; }
int vmsym(int i, int k) {
    if (i < 0 || i >= nsym) return 0;
    return k == 0 ? symtype[i] : k == 1 ? symref[i] : k == 2 ? symsize[i] : symlocals[i];
}

// The last run-time error: its text (empty while none), pc and process number.
const char *vmerror() { return errtext; }
int vmerrpc() { return errpc; }
double vmerrproc() { return (double)errproc; }

// vmoutput: what the program printed since the last vmtake, vmoutlen bytes of it (either
// call first takes what the machine still buffers).
const char *vmoutput() {
    flushoutput();
    return captured.data();
}
int vmoutlen() {
    flushoutput();
    return (int)captured.size();
}
void vmtake() { captured.clear(); }
}
