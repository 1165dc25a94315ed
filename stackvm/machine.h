// The machine's state, shared by its own sources: the loaded program, the processes and the
// call records, the options and the last error. Hosts use stackvm/stackvm.h instead.
#pragma once

#include "stackvm/stackvm.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int CODE_MAX = 1 << 20; // code words a file may hold
constexpr int SYM_MAX = 1 << 16;  // symbol lines a file may hold
constexpr int SYMNAME_LEN = 64;   // longer names are cut for the trace
constexpr int CALL_MAX = 1000000; // active calls of all live processes together
constexpr int SLOT_MAX = 31;      // stack segments for processes 1, 2, ...

// A symbol line of the object file: names of called functions for the trace, locals and
// globals for a host.
struct symbol {
    char name[SYMNAME_LEN];
    int32_t type; // symARRAY, symVAR, symFUN (codegen/target.h)
    int32_t ref;  // a function's code address, a variable's data address
    int32_t size;
    int32_t locals;
};

// The loaded program. Code at addresses 1..ncode, decoded once; address ncode + 1 is the
// end marker. The loop reads a word's argument, its ready negated offset and its handler
// by address, so each is an array of its own. Data memory: memsize words, all zero before
// the data segment is copied in; process 0's stack grows upward from stackbase, above the
// globals, the strings and the arrays, to stacktop; with haslaunch, slot j (1..31) of
// slotwords words lies at the end of memory, from memsize - j * slotwords.
struct program {
    int ncode;
    uint8_t op[CODE_MAX + 2];
    int32_t arg[CODE_MAX + 2];
    int32_t negoff[CODE_MAX + 2];   // -arg, a frame offset ready for the fused handlers
    uint16_t handler[CODE_MAX + 2]; // the fast path's handler of each word (stackvm/forms.h)
    bool haslaunch; // some word is `sys` 14: processes can start, their slots are reserved
    int32_t *mem;
    int memsize;
    int dataend; // the data segment's last address (DATA_BASE - 1 when it is empty)
    int stackbase, stacktop, slotwords;
    int nsym;
    symbol sym[SYM_MAX];
};
extern program loaded;

// callname: the first function symbol at the target of the call at a, or "?".
const char *callname(int a);
// loadedhash: the map's hash (output/mapformat.h) of the object file's bytes as loaded.
uint64_t loadedhash();

// A process, one row per slot: slot 0 is process 0, slot j >= 1 the process on stack
// segment j. A row is free, live (ready, or waiting at a `ret`), or ended; an ended row
// still holds its segment while a live process shares a frame that one of its calls made.
// A frame is told apart by the id of the call record that made it.
struct process {
    int state;       // psFREE, psREADY, psWAIT, psENDED
    int64_t number;  // 0, 1, 2, ... in order of creation
    int pc, sp, fp;  // its registers while another process runs
    int base, top;   // first and last word of its stack
    int calls;       // active calls
    int ctop;        // its innermost call record, 0 for none
    uint64_t shared; // id of the frame it shares, 0 for the start frame
    int64_t maker;   // number of the process whose call made that frame, -1: the start frame
};

struct processtable {
    process row[PROC_MAX];
    int running;     // slot of the running process
    int nlive;       // ready or waiting processes
    int64_t nextnum; // number of the next process
    bool numbered;   // process 1 was created: trace lines name their process
    int turn;        // instructions of the running turn so far
    bool turnend;    // a yield ends the turn before the next instruction
    int64_t steps;   // instructions run so far, by all processes
};
extern processtable procs;

// Call records: a pool shared by all processes' control stacks on the checked path, each
// stack a chain from the innermost call outward. Record 0 is unused: 0 means none.
struct callrecord {
    uint64_t id; // a serial number per call: tells frames apart
    int32_t ret; // return address
    int32_t fp;  // the caller's fp
    int32_t next;
};
struct callpool {
    callrecord rec[CALL_MAX + 1];
    int active;      // records in use: the active calls of all live processes
    int high;        // highest record ever used
    int free;        // first free record, 0 for none
    uint64_t serial; // id of the last call made
};
extern callpool calls;

// The fast path's control stack (fast.cpp): process 0's calls, each the return address and
// the caller's fp (the checked path keeps call records in the pool instead). Two arrays, not
// one of pairs: an index scaled by 4 or by 8 addresses either directly, where a 16-byte pair
// costs a shift at every call and return (2 per cent more instructions on recursive code).
extern int32_t plainret[CALL_MAX];
extern int32_t *plainfp[CALL_MAX];

// callsites: the addresses of the call words of the active calls of the process on slot s,
// the innermost first (a call word lies just before its return address), from the control
// stack of the path that ran last (after a run-time error: of the process that failed).
std::vector<int32_t> callsites(int s);

// Processes (procs.cpp). startproc: a new process at address a on the lowest free slot,
// sharing the frame of the function that called the running one; 0 when no slot is free
// (depth, ctop and fp are the running process's registers). endproc: slot s's process ends
// and gives its records back. sharedby: whether a live process other than slot s shares
// the frame of record r. pickturn: the slot whose turn comes after slot s's.
int startproc(int32_t a, int depth, int ctop, int fp);
void endproc(int s);
bool sharedby(int s, int r);
int pickturn(int s);

// The options of a run and the last run-time error: its text (empty while none), pc and
// process number.
extern runoptions options;
struct fault {
    char text[320]; // a refusal of the check names two objects and a string
    int pc;
    int64_t proc;
};
extern fault lasterror;

// snapclear: no snapshot of the run held (stackvm/snap.cpp), at a load.
void snapclear();

// pausewords: where the checked path pauses besides a host's pauses, nullptr for nowhere:
// while the page's fast path runs, the words it takes over at (stackvm/wasm.cpp).
extern const uint8_t *pausewords;

// The machine loop in its three instances (fast.cpp, checked.cpp, tagged.cpp), from the
// running process's registers: runfast for code that cannot start processes, run without
// trace, step limit or check; runchecked for everything else, which a host can pause (see
// resume); runtagged for the same with the check (stackvm/check.h).
int runfast();
int runchecked(int64_t budget, int breakpc, int breakslot, int breakdepth);
int runtagged(int64_t budget, int breakpc, int breakslot, int breakdepth);

// A host's pauses on the checked path (vmsetstop, vmstepping): each word's STOPFLAGS, the
// number of words with stBREAK, and the step that goes on: its kind and the process it began
// in (slot, number, active calls then); why, the pause the last run ended at (stBREAK,
// stSTEP; 0 for none of these). A loaded program starts with none.
struct pausetable {
    uint8_t flag[CODE_MAX + 2];
    int breaks;
    int kind;
    int slot;
    int64_t number;
    int calls;
    int why;
    bool active() const { return breaks > 0 || kind != stepNONE; }
};
extern pausetable pauses;
void clearpauses();

// pausehere: whether the checked loop pauses before the word at pc, as the pause it is
// (stBREAK, stSTEP) or 0; csp is the running process's active calls (its register, not yet
// saved in its row).
inline int pausehere(int pc, int csp) {
    uint8_t f = pauses.flag[pc];
    if (f & stBREAK) return stBREAK;
    if (pauses.kind == stepNONE) return 0;
    const process &began = procs.row[pauses.slot];
    bool same = procs.running == pauses.slot && began.number == pauses.number;
    bool gone = !same && (began.state == psENDED || began.number != pauses.number);
    bool stmt = (f & stSTEP) != 0;
    bool ends = false;
    switch (pauses.kind) {
    case stepINTO: ends = stmt; break;
    case stepOVER: ends = stmt && ((same && csp <= pauses.calls) || gone); break;
    case stepOUT: ends = (same && csp < pauses.calls) || (gone && stmt); break;
    }
    return ends ? stSTEP : 0;
}

// The handlers' labels of the word at each address, built by the loop instance that runs
// (builtby: 0 fast, 1 checked, 2 tagged, -1 none since start) from the handler numbers.
struct dispatchtable {
    void *label[CODE_MAX + 2];
    int builtby;
};
extern dispatchtable dispatch;
