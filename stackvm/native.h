// The command line's native path: the loaded program translated at the start of a run into
// x86-64 machine code (stackvm/native.cpp, stackvm/nativeword.cpp), from the same plan as
// the page's translator (stackvm/plan.h). The code runs process 0's words with the
// registers in machine registers; every word it does not run as the checked path would (a
// stop of the plan, a check that fails, the step limit's last words) it leaves to the checked
// path at that word, with the registers and memory as they stood, and takes over again at
// the next word where a case starts. Programs that can start processes, traced runs, and
// code past NATIVE_MAX words run on the interpreter.
#pragma once

#include <cstdint>
#include <string>

constexpr int NATIVE_MAX = 1 << 18; // code words the translator takes
constexpr int NATIVE_AFTER = 10000; // instructions on the interpreter before the translation
constexpr int NATIVE_AFTER_WORD = 16;

// nativemake: the machine code of the loaded program, in pages that are never writable
// and executable at once; false when it cannot be made (then nothing is installed). With
// listing, the assembly of each case, the words and their source lines as comments, is
// written there as well.
bool nativemake(std::string *listing);

// nativerun: the run from process 0's registers, as runchecked from the start would run it
// (rsENDED or rsFAILED): its first instructions on the checked path (options'
// translateafter, or NATIVE_AFTER and NATIVE_AFTER_WORD for each code word: about what the
// translation costs in time, so that a learner's short run costs no more than on the
// interpreter), then the program translated and run as native code; nativefree: the
// code's pages given back.
int nativerun();
void nativefree();

// A translated function: entered with the registers in process 0's row and a budget of
// instructions, it runs until the budget is spent or the next word is for the checked path,
// saves the registers back and returns the budget left.
typedef int (*nativefunction)(int budget);
