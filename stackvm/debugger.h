// The debugger's core, shared by the terminal debugger (stackvm --debug) and the debug
// adapter (stackvm --dap): breakpoints, watches, the motions forward and back, frames,
// variables and processes in the source's terms.
#pragma once

#include "stackvm/map.h"
#include "stackvm/stackvm.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Why a motion stopped: at the end of a step, a breakpoint, a watch whose value changed, the
// program's end or run-time error, the start (going back found nothing before), an interrupt.
enum : int { whySTEP, whyBREAK, whyWATCH, whyEND, whyERROR, whySTART, whyINTERRUPT };
// The motions: forward (goCONTINUE .. goSTEPI) and the same backwards (goBACK + each).
enum : int { goCONTINUE, goSTEP, goNEXT, goFINISH, goSTEPI, goBACK = 8 };

struct dbgstop {
    int why = whySTEP;
    int id = 0;                    // the breakpoint's or watch's number
    bool temp = false;             // a temporary breakpoint, deleted as it stopped
    int32_t before = 0, after = 0; // a watch's value before and after the step
};

// A breakpoint stops before the word at pc; what: how it was asked for ("line 14",
// "sortall", "*12").
struct dbgbreak {
    int id;
    int32_t pc;
    bool temp;
    std::string what;
};
// A watch: the word at addr, named expr, and its value as the machine stands.
struct dbgwatch {
    int id;
    std::string expr;
    int32_t addr;
    int32_t value;
};

// A frame of a process, innermost first: its function, the code address it has got to (the
// next word for the innermost, the call it waits in for the others), its fp; start: the
// frame before main, which has no function.
struct dbgframe {
    std::string name;
    int32_t at;
    int32_t fp;
    bool start;
};
// A variable: a parameter or local of a frame, or a global (an array with its words).
struct dbgvar {
    std::string name;
    int32_t addr;
    int32_t value;
    bool param;
    bool array;
    int32_t size; // an array's length
};
struct dbgproc {
    int slot;
    int64_t number;
    int state; // PROCSTATES
    int32_t pc;
    bool current;
};
// What an expression stands for: a word's value (and its address when it has one, -1 for a
// value that is no word), or an array's words; error: why it has none.
struct dbgvalue {
    std::string error;
    int32_t value = 0;
    int64_t addr = -1;
    bool array = false;
    std::vector<int32_t> words;
};

// dbgload: the object file at path (its map beside it, or at mappath) loaded for a session,
// the program standing before its first word with the input given whole; false when it
// cannot be loaded. *note: the load error's line, or why a map was left out ("" for
// neither), as stackvm prints them. Without a map the session works by address.
bool dbgload(const char *path, const char *mappath, int memwords, int stackwords,
             const runoptions &o, const std::string &input, std::string *note);
bool dbghasmap();
int64_t dbgsteps();
int dbgstate(); // rsPAUSED while the program goes on, rsENDED, rsFAILED
// The running process (where the machine stands) and its number.
int dbgslot();
int64_t dbgnumber();
int32_t dbgpc();

// The motions. A run forward goes on until it stops (breakpoints, watches, the step's end,
// the end or error, dbginterrupt set); a motion backwards stops where the same motion going
// forward would have stopped last before, or at the start. dbggoto: to step n (the end when
// the program ends before it).
dbgstop dbggo(int how);
dbgstop dbggoto(int64_t n);
extern volatile sig_atomic_t dbginterrupt;
// dbgpoll: when set, called between chunks of a run forward before dbginterrupt is looked
// at, for a front end that has no thread of its own to set it (the adapter built for node).
extern void (*dbgpoll)();

// dbgoutput: what the program printed that was not handed over before. A run printing again
// what an earlier run printed (going forward after going back) hands nothing over twice.
std::string dbgoutput();
// dbgoutputto: each such part handed to `to` as a run prints it instead (nullptr: kept for
// dbgoutput).
void dbgoutputto(std::function<void(const std::string &)> to);

// Breakpoints on a line ("14"), a function ("sortall") or a code address ("*12"); its
// number, or 0 with *err saying why.
int dbgbreakset(const std::string &where, bool temp, std::string *err);
bool dbgbreakdelete(int id);
void dbgbreakclear();
const std::vector<dbgbreak> &dbgbreaks();
// Watches on what an expression names (a variable, an element, *p) in frame f.
int dbgwatchset(const std::string &expr, int f, std::string *err);
bool dbgwatchdelete(int id);
const std::vector<dbgwatch> &dbgwatches();

// Places. dbgplace: "FILE:LINE:COL: in FUNC", the source line and carets under the word's
// span, as a run-time error shows its place; without a span "pc N: INSTR". dbgline: the
// source line of code address a, 0 for none. dbgfunat: the function a lies in, "" for none.
std::string dbgplace(int32_t pc);
int dbgline(int32_t a);
std::string dbgfunat(int32_t a);
// dbgerror: the run-time error's lines as stackvm prints them, "" for none.
std::string dbgerror();
// dbgsource: the source's lines from the map (none without); dbgfunline: the line a
// function's first statement is on (0: no such function, or no map); dbgsourcefile: the
// source's path as the map names it.
const std::vector<std::string> &dbgsource();
int dbgfunline(const std::string &name);
std::string dbgsourcefile();
// dbgframes: slot s's frames; dbgframename: "sortall, line 14" as the page names it.
std::vector<dbgframe> dbgframes(int s);
std::string dbgframename(const dbgframe &f);
std::vector<dbgvar> dbglocals(const dbgframe &f); // parameters first, in number order
std::vector<dbgvar> dbgglobals();
std::vector<dbgproc> dbgprocs();
// dbgeval: NAME, a[i], *p, &x, a number, in frame f of the running process (names there
// first, then the globals).
dbgvalue dbgeval(const std::string &expr, int f);
// dbgwhatis: value v as the address it is in the source's terms ("&total", "&data[3]",
// "&n in isodd"), "" when it is none.
std::string dbgwhatis(int32_t v);
// dbgvaluetext: a value as the debugger shows it: "1003 (&data[3])", "{0, 1, 4}".
std::string dbgvaluetext(const dbgvalue &v);
// dbgcolumn: the column of code address a's span, 0 for none.
int dbgcolumn(int32_t a);
// dbgwatchword: a watch on memory word addr, shown as name.
int dbgwatchword(int64_t addr, const std::string &name, std::string *err);
// dbgword: memory word a; false outside memory.
bool dbgword(int64_t a, int32_t *v);

// Between the core's two files (debugger.cpp, dbgview.cpp): the map's function of that name,
// or nullptr.
const mapfun *mapfunnamed(const std::string &name);
