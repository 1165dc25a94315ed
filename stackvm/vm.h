// stackvm's state shared by the loader, the interpreter and the hosts that drive them (the
// command line and the web page): code, data memory, symbols, processes, and the entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int CODE_MAX = 1 << 20;       // code words a file may hold
constexpr int SYM_MAX = 1 << 16;        // symbol lines a file may hold
constexpr int SYMNAME_LEN = 64;         // longer names are cut for the trace
constexpr int CALL_MAX = 1000000;       // active calls of all live processes together
constexpr int64_t MEMORY_MAX = 1 << 30; // keeps fp - offset and pc + distance inside int32
constexpr int MEMORY_DEFAULT = 1 << 20; // data words
constexpr int SLOT_MAX = 31;            // stack segments for processes 1, 2, ...
constexpr int PROC_MAX = SLOT_MAX + 1;  // process 0 and one process per slot
constexpr int SLICE_DEFAULT = 100;      // instructions of a turn
constexpr int STACK_DEFAULT = 8192;     // words of a process's stack segment

// Code at addresses 1..ncode, decoded once at load. Address ncode + 1 is the end marker.
extern int ncode;
extern uint8_t op[CODE_MAX + 2];
extern int32_t arg[CODE_MAX + 2];
extern bool haslaunch; // some word is `sys` 14: processes can start, their slots are reserved

// Data memory: memsize words, all zero before the data segment is copied in. Process 0's
// stack grows upward from stackbase, above the globals, the strings and the arrays, to
// stacktop; with haslaunch, slot j (1..31) of slotwords words lies at the end of memory,
// from memsize - j * slotwords.
extern int32_t *mem;
extern int memsize;
extern int stackbase;
extern int stacktop;
extern int slotwords;

// The symbol lines: names of called functions for the trace, locals and globals for a host.
extern int nsym;
extern char symname[SYM_MAX][SYMNAME_LEN];
extern int32_t symtype[SYM_MAX];
extern int32_t symref[SYM_MAX];
extern int32_t symsize[SYM_MAX];
extern int32_t symlocals[SYM_MAX];
const char *callname(int a); // the first function symbol at the target of the call at a, or "?"

// Processes, one row per slot: slot 0 is process 0, slot j >= 1 the process on stack
// segment j. A row is free, live (ready or waiting at a `ret`), or ended; an ended row still
// holds its segment while a live process shares a frame that one of its calls made.
enum : int { psFREE, psREADY, psWAIT, psENDED };
extern int pstate[PROC_MAX];
extern int64_t pnum[PROC_MAX]; // process number: 0, 1, 2, ... in order of creation
extern int ppc[PROC_MAX], psp[PROC_MAX], pfp[PROC_MAX];
extern int pbase[PROC_MAX], ptop[PROC_MAX]; // first and last word of its stack
extern int pcalls[PROC_MAX];                // active calls
extern int pctop[PROC_MAX];                 // its innermost call record, 0 for none
extern uint64_t pshared[PROC_MAX];          // id of the frame it shares, 0 for the start frame
extern int cur;                             // slot of the running process

// Call records: a pool shared by all processes' control stacks, each a chain from the
// innermost call outward (crnext). crid tells frames apart: a serial number per call.
extern int32_t crret[CALL_MAX + 1], crfp[CALL_MAX + 1], crnext[CALL_MAX + 1];
extern uint64_t crid[CALL_MAX + 1];

// The last run-time error: its text, pc and process number (errtext empty while none).
extern char errtext[64];
extern int errpc;
extern int64_t errproc;

// load: read the object file at path into code and memory, memwords words of data memory and
// stack segments of stackwords words. Prints the one error line and returns false when the
// file cannot be used. loadtext does the same for the file's bytes, name used in messages.
bool load(const char *path, int memwords, int stackwords);
bool loadtext(const char *name, const char *bytes, size_t n, int memwords, int stackwords);

// Options of a run, set before start: step limit (< 0: none), trace, turn length.
extern int64_t maxsteps;
extern bool tracing;
extern int slice;
extern int64_t steps; // instructions run so far

// Where output and input go: the terminal by default; a host that captures takes output
// from captured and gives all input at once with setinput.
extern bool capture;
extern std::string captured;
void setinput(const char *bytes, size_t n);
void flushoutput(); // what the program printed so far, out of the machine's buffer

// callsites: the addresses of the call words of the running process's active calls, the
// innermost first (after a run-time error: of the process that failed), whichever instance
// of the loop ran.
std::vector<int32_t> callsites();

// run: the whole program from address 1 until every process has ended or a run-time error;
// returns the exit status (0, or 1 after printing the error line).
int run();

// A resumable run for hosts that step: start sets the registers for address 1; resume runs
// until budget instructions have run, or the next instruction to run is at breakpc (0: none)
// in the process on slot breakslot (-1: any) with breakdepth active calls (-1: any), or the
// program has ended or failed. The error line is not printed; errtext holds its text.
enum : int { rsENDED, rsFAILED, rsPAUSED };
void start();
int resume(int64_t budget, int breakpc, int breakslot, int breakdepth);
