// The plan of a translation: the front half that every translator of the loaded program
// shares (the page's WebAssembly module, stackvm/wasm.cpp), made once per module and kept
// with it. It says where control can arrive other than from the word before (where a case
// of the translated code starts), which words the translated code leaves to the checked
// path (stops), and where each case ends.
#pragma once

#include <cstdint>
#include <vector>

// A case runs at most CASE_MAX words before it goes back to the dispatch. The code of a
// word is repeated in every case that runs through it; once the cases hold REPEAT_MAX
// times as many words as the code, each further case ends where the next one starts.
constexpr int CASE_MAX = 256;
constexpr int REPEAT_MAX = 4;

// The plan for words 1 to n, each vector indexed by code address (0 and n + 1 unused).
struct plan {
    int n = 0;
    std::vector<uint8_t> starts;  // a case starts at the word
    std::vector<uint8_t> stops;   // the checked path runs the word
    std::vector<int32_t> caseend; // for a case's first word, the word after its last
    std::vector<int32_t> caseof;  // the number of the case that starts at the word, -1: none
    std::vector<int32_t> first;   // each case's first word, by number, in address order
    // takeover: the words where the checked path hands back to the translated code (the
    // cases' first words), its pausewords (stackvm/machine.h) while it runs a stop and what
    // follows up to one of them.
    std::vector<uint8_t> takeover;
};

// translates: whether a translator runs the word with opcode o and argument v itself (a
// word it does not know, or a service it does not make, is left to the checked path).
typedef bool (*translates)(int o, int32_t v);

// makeplan: the plan of the loaded program for a translator: a word is a stop when it ends
// the program or a process, starts one, would fail at once (a target, an address or a
// frame offset the load found out of range, an illegal opcode), pops in a fun, is a
// breakpoint (stackvm/machine.h's pauses), or is one the translator does not run. With
// repeat false each case ends where the next one starts (a translator whose cases jump to
// each other directly gains nothing from running through another case's words).
plan makeplan(translates knows, bool repeat = true);

// ends: a word after which control does not go on to the next one; branches: a conditional
// jump.
bool ends(int o);
bool branches(int o);

// effect: need and grow of the words a to e - 1 (a run with no jump inside): the deepest
// they pop below sp at a, the highest they push above it (the guard of stackvm/forms.h, for
// a run).
void effect(int a, int e, int &need, int &grow);
