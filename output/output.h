// Output: the code listing on the console, the object file and the map of source positions.
#pragma once

#include <cstdint>

// printlisting: "ADDR     instr" for every address from first to last; a fun word is
// preceded by a line "ADDR :name".
void printlisting(int32_t first, int32_t last);
// writeobj: create the object file and write magic, code, data and symbols; an error ends
// the run with "cannot create" or "cannot write" and leaves no file behind.
void writeobj(const char *name);
// writemap: the map of source positions for the object file objname, just written (-g):
// the object's code length and hash, the source's path and text, each word's span and
// statement mark, the functions and their locals (docs/machine.md). An error ends the run
// like writeobj's, with neither file left behind.
void writemap(const char *name, const char *objname, const char *srcpath);
