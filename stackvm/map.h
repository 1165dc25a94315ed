// The map of source positions that `compile -g` writes beside an object file, as the
// machine reads it: the places of run-time errors with their source line and call chain,
// the trace's LINE:COL field and the listing with the source between the instructions.
#pragma once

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

// besidemap: the map's path beside an object file: its ".obj" replaced by ".map", or
// ".map" appended when it has none.
std::string besidemap(const std::string &objpath);

// readmap: read the map at path for the object file objpath, whose code runs to address
// ncode. A map that matches (its code length and the hash of the object file's bytes) is
// loaded and true returned; one that does not, that cannot be read or is malformed is not
// used and says so in one line on standard error. quiet: a map that does not exist is no
// error (the one beside the object file, which need not be there).
bool readmap(const std::string &path, const std::string &objpath, int ncode, bool quiet);
void dropmap(); // back to no map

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

// listcode: the code listing of the loaded program from address 3 on standard output, as
// compile prints it, with each source line a run of words comes from printed before them
// when a map is loaded (--list).
void listcode();
