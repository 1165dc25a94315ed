// The machine as a library, for its hosts: the command line (main.cpp), the page's machine
// module (web/CMakeLists.txt; every vm* call below is exported to the page) and the tests.
// The numbers of the vm* calls are listed once, in HOSTNUMBERS; web/hostapi.cpp writes
// them out for the page's JavaScript as web/src/hostapi.js.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define HOSTCALL EMSCRIPTEN_KEEPALIVE // exported from the WebAssembly module as _NAME
#else
#define HOSTCALL
#endif

constexpr int MEMORY_DEFAULT = 1 << 20; // data words
constexpr int64_t MEMORY_MAX = 1 << 30; // keeps fp - offset and pc + distance inside int32
constexpr int SLICE_DEFAULT = 100;      // instructions of a turn
constexpr int STACK_DEFAULT = 8192;     // words of a process's stack segment
constexpr int PROC_MAX = 32;            // process 0 and the processes on 31 stack segments

// The options of a run: step limit (< 0: none), trace, turn length, and the check of every
// address against the object it was made from (stackvm/check.h).
struct runoptions {
    int64_t maxsteps = -1;
    bool tracing = false;
    int slice = SLICE_DEFAULT;
    bool interp = false; // the interpreter alone, never the native code (--interp)
    // Instructions run on the interpreter before the program is translated (a short run is
    // never translated); < 0: a number that grows with the code (--translate-after).
    int64_t translateafter = -1;
    bool checking = false;
};

// The library prints nothing on standard error of its own: a host reads each message from
// the call named here and prints it, or shows it, where it wants. The trace alone goes to
// standard error unless the host captures it (capturetrace).

// load: read the object file at path into code and memory, memwords words of data memory
// and stack segments of stackwords words. False when the file cannot be used, with the
// reason in vmloaderror. loadtext does the same for the file's bytes, name used in
// messages. Either also chooses the fast path's handlers (stackvm/fuse.cpp).
bool load(const char *path, int memwords, int stackwords);
bool loadtext(const char *name, const char *bytes, size_t n, int memwords, int stackwords);

// run: the loaded program from address 1 until every process has ended or a run-time
// error; returns the exit status (0, or 1 after an error, which errorreport gives). The
// native code runs it when the options, the code and the processor allow (nativepath),
// handing the words it does not run to the checked path; without it, the interpreter's
// fast path when the options and the code allow (fastpath), the checked path otherwise.
int run(const runoptions &o);
bool nativepath(const runoptions &o);
bool fastpath(const runoptions &o);
// nativeasm: the machine code that the native path runs the loaded program as, case by
// case with its words (and their source lines when a map is loaded) as comments, for
// --asm; false when the program is not translated (it can start processes, it is too big,
// or the processor has no translator).
bool nativeasm(std::string &text);
// errorreport: the last run-time error as the command line prints it: its line, and with a
// map its place, source line and the calls that led there, each line ending in a line
// break; "" when there was none.
std::string errorreport();

// The map of source positions that `compile -g` writes (stackvm/map.h holds its records).
// besidemap: the map's path beside an object file: its ".obj" replaced by ".map", or ".map"
// appended when it has none.
std::string besidemap(const std::string &objpath);
// readmap: read the map at path for the loaded object file, read from objpath, whose code
// runs to address ncode. A map that matches (its code length and the hash of the object
// file's bytes) is loaded and true returned; one that does not, that cannot be read, is
// malformed or passes the limits of docs/machine.md is not used, and mapnote says why in
// one line ("map NAME.map does not match NAME.obj; running without it"). quiet: a map that
// does not exist is no error (the one beside the object file, which need not be there) and
// leaves mapnote empty.
bool readmap(const std::string &path, const std::string &objpath, int ncode, bool quiet);
const char *mapnote();
void dropmap(); // back to no map
// stalesource: with a map loaded, when the source file it names (as compile was given it,
// from the current folder) is there and is not the map's copy of it, "FILE has changed since
// OBJPATH was compiled", else "": the learner edited the program and did not compile it
// again, or its compile failed.
std::string stalesource(const std::string &objpath);
// listcode: the code listing of the loaded program from address 3 on standard output, as
// compile prints it, with each source line a run of words comes from printed before them
// when a map is loaded (--list).
void listcode();

// listhandlers: for each code word, its address, its instruction and the handler that a run
// with these options enters there, one line each on standard output (--handlers).
void listhandlers(const runoptions &o);

// Where output and input go: the terminal by default. A host that captures gives a string
// that output is appended to (nullptr: the terminal again) and all input at once.
void captureoutput(std::string *to);
// capturetrace: a string that the trace's lines are appended to (nullptr: standard error
// again, the default). A host's run pauses once it has appended a MiB, as for the output.
void capturetrace(std::string *to);
void setinput(const char *bytes, size_t n);
void flushoutput(); // what the program printed so far, out of the machine's buffer
// readpastend: whether the program asked for more of a host's input (setinput) than there
// was since it was given: a read that found its end.
bool readpastend();

// A resumable run for hosts that step, always on the checked path: start sets the registers
// for address 1; resume runs until budget instructions have run, or the next instruction to
// run is at breakpc (0: none) in the process on slot breakslot (-1: any) with breakdepth
// active calls (-1: any), or the program has ended or failed; it returns one of VMRESULTS.
// The error line is not printed; vmerror has its text.
void start(const runoptions &o);
int resume(int64_t budget, int breakpc, int breakslot, int breakdepth);

// The numbers of the host calls, NAME = N: vmrun's results; a process's state (its field
// pfSTATE); the fields of vmproc, vmframe and vmsym; the options of vmdefault.
#define VMRESULTS(X) X(rsENDED, 0) X(rsFAILED, 1) X(rsPAUSED, 2)
#define PROCSTATES(X) X(psFREE, 0) X(psREADY, 1) X(psWAIT, 2) X(psENDED, 3)
#define PROCFIELDS(X)                                                                              \
    X(pfSTATE, 0)                                                                                  \
    X(pfNUMBER, 1)                                                                                 \
    X(pfPC, 2)                                                                                     \
    X(pfSP, 3)                                                                                     \
    X(pfFP, 4)                                                                                     \
    X(pfBASE, 5) /* first word of its stack */                                                     \
    X(pfTOP, 6)  /* last word of its stack */                                                      \
    X(pfCALLS, 7)
#define FRAMEFIELDS(X) X(ffRETURN, 0) X(ffCALLERFP, 1) X(ffTARGET, 2)
#define SYMFIELDS(X) X(sfTYPE, 0) X(sfREF, 1) X(sfSIZE, 2) X(sfLOCALS, 3)
#define DEFAULTS(X) X(dfMEMORY, 0) X(dfSTACK, 1) X(dfSLICE, 2)
// A word's pauses (vmsetstop): stBREAK, a breakpoint; stSTEP, where a step may end. The kinds
// of step (vmstepping): none (only the breakpoints pause), into (at the next stSTEP word),
// over (at the next stSTEP word of the process it began in, with no more active calls than
// then), out (once that process has fewer active calls).
#define STOPFLAGS(X) X(stBREAK, 1) X(stSTEP, 2)
#define STEPKINDS(X) X(stepNONE, 0) X(stepINTO, 1) X(stepOVER, 2) X(stepOUT, 3)
#define HOSTNUMBERS(X)                                                                             \
    VMRESULTS(X)                                                                                   \
    PROCSTATES(X) PROCFIELDS(X) FRAMEFIELDS(X) SYMFIELDS(X) DEFAULTS(X) STOPFLAGS(X) STEPKINDS(X)

enum : int {
#define HOSTNUMBER(name, n) name = n,
    HOSTNUMBERS(HOSTNUMBER)
#undef HOSTNUMBER
};

// The calls of a host that steps the machine, such as the web page: plain C names and
// numbers only, so that a WebAssembly build exports them as they are.
extern "C" {
// vmload: the object file's n bytes, with the options of the command line (limit < 0: no
// step limit); 1 when it loaded, 0 when it did not, vmloaderror saying why. The program's
// output is captured for vmoutput, its trace for vmtrace; input is all of what it will read.
HOSTCALL int vmload(const char *bytes, int n, int memwords, int stackwords, int turn, double limit,
                    int trace, const char *in, int nin);
// vmsetcheck: whether the loads from now on run with the check of stackvm --check (1) or
// without it (0, as at the start); a checked run never takes the page's translated code.
HOSTCALL void vmsetcheck(int on);
// vmsetmap: the map of source positions (n bytes, as compile -g wrote it) of the program
// loaded last, for the names in what the check refuses (the variable, the local), as
// stackvm --check gives them with the map beside; it changes nothing else (the trace and
// the error's place stay the host's). 1 when the map belongs to the program, else 0.
HOSTCALL int vmsetmap(const char *text, int n);
// vmloaderror: why the last load (load, loadtext or vmload) failed, as the command line prints
// it after "stackvm: " ("program.obj: line 3: expected a number, found 'x'"); "" after a load
// that worked.
HOSTCALL const char *vmloaderror();
// vmrun: resume for at most budget instructions, stopping before one at breakpc (0: none)
// in slot breakslot (-1: any) with breakdepth active calls (-1: any), or where a pause of
// vmsetstop and vmstepping says, or before the word after one that took the output it
// printed to a MiB (vmwhy 0, as for the budget): one of VMRESULTS. As everywhere, the word
// the run starts at runs first.
HOSTCALL int vmrun(double budget, int breakpc, int breakslot, int breakdepth);
// vmsetstop: the pauses of code address a, STOPFLAGS or'ed (0: none), until the next load.
HOSTCALL void vmsetstop(int a, int flags);
// vmstepping: a step of kind k (STEPKINDS) begins in the running process, as it stands now;
// vmrun pauses where it ends (and at the breakpoints) until the next vmstepping. A step that
// began in a process that has ended since ends at the next stSTEP word of any process.
HOSTCALL void vmstepping(int k);
// vmwhy: the pause the last vmrun ended at, stBREAK or stSTEP; 0 for any other end (its
// budget, breakpc, the program's end or error).
HOSTCALL int vmwhy();
HOSTCALL double vmsteps(); // instructions run so far
HOSTCALL int vmcur();      // slot of the running process
// vmproc: field k (PROCFIELDS) of the process on slot s.
HOSTCALL double vmproc(int s, int k);
// vmframe: field k (FRAMEFIELDS) of slot s's i-th active call, 0 the innermost: the return
// address, the caller's fp, the called function's address. The frame that call made has,
// as its fp, the process's fp for the innermost call and the fp saved by the next inner
// call otherwise.
HOSTCALL int vmframe(int s, int i, int k);
HOSTCALL int vmword(int a); // memory word a, 0 outside memory
HOSTCALL int vmmemsize();
// vmmem: data memory's word 0, for a host that reads or copies it whole.
HOSTCALL int32_t *vmmem();
// vminstr: the instruction at code address a as the listing and the trace show it, a call
// with the name of the first function symbol at its target; "" outside the code.
HOSTCALL const char *vminstr(int a);
// vmcallat: 1 when the word at code address a is a `call` (a host steps over it), else 0.
HOSTCALL int vmcallat(int a);
HOSTCALL int vmncode();
// vmhandler: the handler that the fast path (fast = 1) or the checked path (fast = 0)
// enters at code address a: its instruction's mnemonic ("get", "sys.1"), "jmp far" and the
// like for a word whose target or address lies outside the code or memory, "illegal", or
// "fused " and the words of a fused form ("fused get lit lt jt"); "" outside the code. The
// page's machine always runs the checked path.
HOSTCALL const char *vmhandler(int a, int fast);
// vmdefault: the command line's default of option k (DEFAULTS).
HOSTCALL int vmdefault(int k);
// Symbols as the object file lists them, index 0 the first: vmsym's field k (SYMFIELDS).
HOSTCALL int vmnsym();
HOSTCALL const char *vmsymname(int i);
HOSTCALL int vmsym(int i, int k);
// The last run-time error: its text (empty while none), pc and process number.
HOSTCALL const char *vmerror();
HOSTCALL int vmerrpc();
HOSTCALL double vmerrproc();
// vmoutput: what the program printed since the last vmtake, vmoutlen bytes of it (either
// call first takes what the machine still buffers).
HOSTCALL const char *vmoutput();
HOSTCALL int vmoutlen();
HOSTCALL void vmtake();
// vmtrace: the trace's lines since the last vmtaketrace, vmtracelen bytes of them, each line
// as `stackvm --trace` prints it, its line break included. A restore drops the lines not
// taken yet (they belong to the run it goes back from).
HOSTCALL const char *vmtrace();
HOSTCALL int vmtracelen();
HOSTCALL void vmtaketrace();
// The page's fast path (stackvm/wasm.h). vmjitmake: a WebAssembly module of the loaded
// program's code, made for the pauses of vmsetstop as they stand (a change of them puts it
// aside), for the runs while a step goes on (vmstepping) when steps is 1, else for the
// others; its size in bytes, 0 for a program it does not translate (one that can start
// processes, or one too long for the browsers to compile). It uninstalls the function in
// use for those runs. vmjitbytes: the module's bytes. vmjitset: the module's function, which
// the page has put in this module's table of functions at index f, used for those runs from
// now on (0: none, the checked path).
HOSTCALL int vmjitmake(int steps);
HOSTCALL const uint8_t *vmjitbytes();
HOSTCALL void vmjitset(int f, int steps);
// Going back in a run (stackvm/snap.cpp). vmsnap: a snapshot of the machine as it stands,
// when one is due (none held yet, or the steps since the last are as many as the gap that
// the snapshots held allow) and the program has neither ended nor failed: 1 when taken, and
// then the last held, whatever thinning it made room by. It
// takes what the machine still buffers of the output into vmoutput's first, for the host to
// keep with it. vmnsnaps and vmsnapat: the snapshots held, and the steps of the i-th, the
// first 0; vmsnapbytes: the memory they take. A load clears them and takes the first.
// vmsnapgap: the steps between two snapshots until the first thinning, set after a load
// (the default suits a run at the page's speed; a test asks for more snapshots).
HOSTCALL int vmsnap();
HOSTCALL void vmsnapgap(double n);
HOSTCALL int vmnsnaps();
HOSTCALL double vmsnapat(int i);
HOSTCALL double vmsnapbytes();
// vmrestore: the machine as the last snapshot at or before step k has it, and the output
// since then put aside (vmoutput is empty); its steps, or -1 when there is none.
HOSTCALL double vmrestore(double k);
// vmreplay: on to step `to` with no pause (the breakpoints' words and a step's end run as
// any other), or to the program's end or error: one of VMRESULTS, rsPAUSED when it stands
// at `to` with the program still going, or earlier, as vmrun, once it has printed a MiB
// (the host takes the output and calls it again). A traced load traces from step tracefrom
// only.
HOSTCALL int vmreplay(double to, double tracefrom);
// vmlastpause: on to step `to` as vmreplay, without the trace and without keeping what it
// prints; the last step before `to` at
// which the machine stood before a word with any of flags (STOPFLAGS; stSTEP: a statement,
// where a step into ends), the step it began at included, or -1 for none. The machine is
// left where that run ended.
HOSTCALL double vmlastpause(double to, int flags);
// vmmemhash: a hash of every word of data memory, for the tests of the above.
HOSTCALL double vmmemhash();
}
