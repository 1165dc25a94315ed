// The page's fast path: the loaded program translated into a WebAssembly module (stackvm/
// wasm.cpp), which the page compiles and puts in the machine's table of functions, for a
// host's resumed runs to call in place of the checked path's loop. It runs process 0's code
// without that loop's fetch; every word it cannot run as the checked path would, it leaves
// to the checked path, so that every error, pause and end comes out as from that path alone.
#pragma once

#include <cstdint>

// jitrun: the translated code, entered with the registers in process 0's row and a budget
// of instructions; it runs until the budget is spent or the next word needs the checked
// path, saves the registers back, and returns the budget left. nullptr: none installed.
// jitstep: the same code that also looks for the end of a step (vmstepping) at every
// statement, for the runs while a step goes on.
typedef int (*jitfunction)(int budget);
extern jitfunction jitrun, jitstep;

// jitmake: the module's bytes for the loaded program, every breakpoint (machine.h) a stop,
// with the looks for a step's end when steps is set; false when the program cannot be
// translated (it can start processes, or its module would pass what the browsers compile).
// jitbytes and jitsize: the bytes of the last module made.
bool jitmake(bool steps);
const uint8_t *jitbytes();
int jitsize();

// jitinstall: f, the function of the last module made for steps or not, in place as jitstep
// or jitrun, with that module's plan; jitplan: the plan of the function installed.
struct plan;
void jitinstall(jitfunction f, bool steps);
const plan &jitplan(bool steps);

// The pause of the resume in progress at a return point (the word after a call), which the
// code compares at each return point it enters: its address (0: none) and the active calls
// it wants (-1: any).
extern int32_t jitpausepc, jitpausedepth;

// jitresume: resume (stackvm/stackvm.h) through the translated code, when it is installed
// and can stand in for the checked path with these options and this pause; -1 otherwise
// (stackvm/run.cpp, beside resume).
int jitresume(int64_t budget, int breakpc, int breakslot, int breakdepth);
