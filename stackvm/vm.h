// stackvm's state shared by the loader and the interpreter: code, data memory, symbols,
// and the two entry points.
#pragma once

#include <cstdint>

constexpr int32_t MAGIC = 5678920;
constexpr int CODE_MAX = 1 << 20;       // code words a file may hold
constexpr int SYM_MAX = 1 << 16;        // symbol lines a file may hold
constexpr int SYMNAME_LEN = 64;         // longer names are cut for the trace
constexpr int CALL_MAX = 1000000;       // control stack entries
constexpr int64_t MEMORY_MAX = 1 << 30; // keeps fp - offset and pc + distance inside int32
constexpr int MEMORY_DEFAULT = 1 << 20; // data words
constexpr int DATA_START = 2000;        // first address of the data segment

// Code at addresses 1..ncode, decoded once at load. Address ncode + 1 is the end marker.
extern int ncode;
extern uint8_t op[CODE_MAX + 2];
extern int32_t arg[CODE_MAX + 2];

// Data memory: memsize words, all zero before the data segment is copied in. The stack
// grows upward from stackbase, which lies above the globals, the strings and the arrays.
extern int32_t *mem;
extern int memsize;
extern int stackbase;

// The symbol lines, kept for the names of called functions in the trace.
extern int nsym;
extern char symname[SYM_MAX][SYMNAME_LEN];
extern int32_t symtype[SYM_MAX];
extern int32_t symref[SYM_MAX];

// load: read the object file into code and memory with memwords words of data memory.
// Prints the one error line and returns false when the file cannot be used.
bool load(const char *path, int memwords);

// run: execute from address 1 until `sys` 13 or a run-time error; returns the exit status
// (0, or 1 after printing the error line). maxsteps < 0 means no limit.
int run(int64_t maxsteps, bool trace);
