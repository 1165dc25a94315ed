// The machine's calls for a host that steps it, such as the web page (declared in
// stackvm/stackvm.h): load an object file from bytes, run or step it, and read registers,
// frames, processes, memory and the handlers.
#include "stackvm/forms.h"
#include "stackvm/check.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/wasm.h"

#include "codegen/opcodes.h"

#include <cstdio>
#include <string>

static std::string input;    // kept here: the machine reads it as the program runs
static std::string captured; // the program's output since the last vmtake
static std::string traced;   // the trace's lines since the last vmtaketrace

pausetable pauses;

void clearpauses() {
    for (int a = 0; a <= loaded.ncode + 1; a++)
        pauses.flag[a] = 0;
    pauses.breaks = 0;
    pauses.kind = stepNONE;
    pauses.slot = 0;
    pauses.why = 0;
}

static bool checknext; // vmsetcheck's choice for the next load

extern "C" {

void vmsetcheck(int on) { checknext = on != 0; }

int vmsetmap(const char *text, int n) {
    // The map reader takes a file: the module's own file system holds it for the read.
    const char *path = "program.map";
    FILE *f = fopen(path, "wb");
    bool written = f && fwrite(text, 1, (size_t)n, f) == (size_t)n;
    if (f && fclose(f) != 0) written = false;
    checkmap = sourcemap();
    if (!written) return 0;
    sourcemap kept = std::move(srcmap);
    bool ok = readmap(path, "program.obj", loaded.ncode, false);
    checkmap = std::move(srcmap);
    srcmap = std::move(kept);
    remove(path);
    if (!ok) checkmap = sourcemap();
    return ok ? 1 : 0;
}

int vmload(const char *bytes, int n, int memwords, int stackwords, int turn, double limit,
           int trace, const char *in, int nin) {
    captureoutput(&captured);
    flushoutput(); // what a run that stopped before its end still buffered
    captured.clear();
    capturetrace(&traced);
    traced.clear();
    input.assign(in, (size_t)nin);
    setinput(input.data(), input.size());
    runoptions o;
    o.slice = turn;
    o.maxsteps = limit < 0 ? -1 : (int64_t)limit;
    o.tracing = trace != 0;
    o.checking = checknext;
    jitrun = jitstep = nullptr;
    checkmap = sourcemap(); // the program before's
    if (!loadtext("program.obj", bytes, (size_t)n, memwords, stackwords)) return 0;
    clearpauses();
    start(o);
    snapclear();
    vmsnap(); // the start, where every run can go back to
    return 1;
}

int vmrun(double budget, int breakpc, int breakslot, int breakdepth) {
    pauses.why = 0;
    boundcapture(); // a run hands its output over a MiB at a time
    int r = resume((int64_t)budget, breakpc, breakslot, breakdepth);
    unboundcapture();
    return r;
}

int vmwhy() { return pauses.why; }

void vmsetstop(int a, int flags) {
    if (a < 1 || a > loaded.ncode) return;
    pauses.breaks += ((flags & stBREAK) != 0) - ((pauses.flag[a] & stBREAK) != 0);
    uint8_t f = (uint8_t)(flags & (stBREAK | stSTEP));
    if (f != pauses.flag[a]) jitrun = jitstep = nullptr; // made for the old pauses
    pauses.flag[a] = f;
}

void vmstepping(int k) {
    const process &p = procs.row[procs.running];
    pauses.kind = k >= stepNONE && k <= stepOUT ? k : stepNONE;
    pauses.slot = procs.running;
    pauses.number = p.number;
    pauses.calls = p.calls;
}

double vmsteps() { return (double)procs.steps; }
int vmcur() { return procs.running; }

double vmproc(int s, int k) {
    if (s < 0 || s >= PROC_MAX) return 0;
    const process &p = procs.row[s];
    switch (k) {
    case pfSTATE: return p.state;
    case pfNUMBER: return (double)p.number;
    case pfPC: return p.pc;
    case pfSP: return p.sp;
    case pfFP: return p.fp;
    case pfBASE: return p.base;
    case pfTOP: return p.top;
    case pfCALLS: return p.calls;
    default: return 0;
    }
}

int vmframe(int s, int i, int k) {
    if (s < 0 || s >= PROC_MAX || i < 0 || i >= procs.row[s].calls) return 0;
    int r = procs.row[s].ctop;
    for (; i > 0; i--)
        r = calls.rec[r].next;
    int32_t ret = calls.rec[r].ret;
    switch (k) {
    case ffRETURN: return ret;
    case ffCALLERFP: return calls.rec[r].fp;
    case ffTARGET: return ret - 1 >= 1 && ret - 1 <= loaded.ncode ? loaded.arg[ret - 1] : 0;
    default: return 0;
    }
}

int vmword(int a) { return a >= 0 && a < loaded.memsize ? loaded.mem[a] : 0; }
int vmmemsize() { return loaded.memsize; }
int32_t *vmmem() { return loaded.mem; }

const char *vminstr(int a) {
    static char text[SYMNAME_LEN + 32];
    text[0] = 0;
    if (a < 1 || a > loaded.ncode) return text;
    int op = loaded.op[a];
    instrtext(text, sizeof text, a, encode(op, loaded.arg[a]), op == opcall ? callname(a) : "");
    return text;
}

int vmcallat(int a) { return a >= 1 && a <= loaded.ncode && loaded.op[a] == opcall; }
int vmncode() { return loaded.ncode; }

const char *vmhandler(int a, int fast) {
    if (a < 1 || a > loaded.ncode) return "";
    return handlername(fast ? loaded.handler[a] : singlehandler(a));
}

int vmdefault(int k) {
    return k == dfMEMORY ? MEMORY_DEFAULT : k == dfSTACK ? STACK_DEFAULT : SLICE_DEFAULT;
}

int vmnsym() { return loaded.nsym; }
const char *vmsymname(int i) { return i >= 0 && i < loaded.nsym ? loaded.sym[i].name : ""; }
int vmsym(int i, int k) {
    if (i < 0 || i >= loaded.nsym) return 0;
    const symbol &y = loaded.sym[i];
    return k == sfTYPE ? y.type : k == sfREF ? y.ref : k == sfSIZE ? y.size : y.locals;
}

const char *vmerror() { return lasterror.text; }
int vmerrpc() { return lasterror.pc; }
double vmerrproc() { return (double)lasterror.proc; }

const char *vmoutput() {
    flushoutput();
    return captured.data();
}
int vmoutlen() {
    flushoutput();
    return (int)captured.size();
}
void vmtake() { captured.clear(); }

const char *vmtrace() { return traced.data(); }
int vmtracelen() { return (int)traced.size(); }
void vmtaketrace() { traced.clear(); }

// The page's fast path (stackvm/wasm.h).
int vmjitmake(int steps) {
    (steps ? jitstep : jitrun) = nullptr; // until the page installs the new module's function
    return jitmake(steps != 0) ? jitsize() : 0;
}
const uint8_t *vmjitbytes() { return jitbytes(); }
void vmjitset(int f, int steps) { jitinstall((jitfunction)(intptr_t)f, steps != 0); }
}
