// Output: the code listing on the console and the object file.
#pragma once

#include <cstdint>

// printlisting: "ADDR     instr" for every address from first to last; a fun word is
// preceded by a line "ADDR :name".
void printlisting(int32_t first, int32_t last);
// writeobj: create the object file and write magic, code, data and symbols; an error ends
// the run with "cannot create" or "cannot write" and leaves no file behind.
void writeobj(const char *name);
