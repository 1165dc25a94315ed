// The map of source positions that `compile -g` writes beside an object file, as the
// machine reads it: the places of run-time errors with their source line and call chain,
// the trace's LINE:COL field and the listing with the source between the instructions.
#pragma once

#include "stackvm/stackvm.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct mapspan {
    int32_t line = 0, col = 0, endline = 0, endcol = 0; // line 0: no span
};
struct maplocal {
    int32_t num, offset, line, col;
    std::string name;
};
struct mapfun {
    std::string name;
    int32_t first, last, nparams, nlocals;
    std::vector<maplocal> locals;
};

// The map in use: loaded is false while there is none, and then nothing below is used.
struct sourcemap {
    bool loaded = false;
    std::string file;               // the source's path, as the map names it
    std::vector<std::string> lines; // the source's lines: lines[0] is line 1
    std::vector<mapspan> spans;     // by code address, 0 .. last code address
    std::vector<uint8_t> stmt;      // by code address: 1 where a statement begins
    std::vector<mapfun> funs;       // in code order
    std::vector<int32_t> funof;     // by code address: index in funs + 1, 0 for none
};
extern sourcemap srcmap;

// The function whose code holds address a, or nullptr.
const mapfun *funat(int32_t a);
// linecol: "LINE:COL" of the span of the word at a, "-" for a word without one.
std::string linecol(int32_t a);

// errorplace: what follows a run-time error's line with a map: the failing word's place in
// the running function, its source line and carets under its span, then one line for each
// active call outward, at the call, with the function that made it. calls is the number of
// active calls; callsite(k) is the address of the call word of the k-th, 0 the innermost.
// A chain of more than 20 places shows the innermost ten and the outermost ten, with one
// line between them that says how many were left out. Empty when the failing word has no
// span.
std::string errorplace(int32_t pc, int64_t calls, const std::function<int32_t(int64_t)> &callsite);
