// The driver: the pass sequence and the diagnostics that every other subsystem reports
// through. Every error is fatal: one line on standard output, exit status 255 (-1).
#pragma once

#include <cstdint>
#include <cstdio>

#include "codegen/opcodes.h"

// The shared output stream: everything the compiler prints, on the console and in the object
// file, goes through one buffer, written out when full and whenever the target changes.
// 8 KiB: each page of the buffer is a page fault on its first use, which costs more than
// the few more writes of a listing of some 50 KB.
constexpr int OUTBUF_SIZE = 1 << 13;
extern char outbuf[OUTBUF_SIZE];
extern int outlen; // bytes waiting in outbuf
extern FILE *out;  // where they go: standard output, or the object file while it is written

// outhash: the hash (output/mapformat.h) of every byte written out while outhashing is 1,
// so that the map can name the object file it belongs to.
extern uint64_t outhash;
extern int outhashing;

// outflush: write the buffer to `out`; 0, or -1 when writing failed.
int outflush();
// outto: flush, then send further output to f.
void outto(FILE *f);
inline void outch(char c) {
    if (outlen == OUTBUF_SIZE) outflush();
    outbuf[outlen++] = c;
}
void outtext(const char *s);
void outmem(const char *s, size_t n); // n bytes of s
void outdec(int32_t v);
// Writers that make room in outbuf once for a whole line use putdec and puttext, the ones
// the instruction text is built with (codegen/opcodes.h).

// fatal: print "line N near 'TEXT' : MSG" and end the run with status -1.
[[noreturn]] void fatal(const char *msg);
// failplain: print one unframed line, "FMT" with the text, and end the run with status -1.
[[noreturn]] void failplain(const char *fmt, const char *text);
// expect: fatal(msg) unless the current token is code; consumes nothing.
void expect(int code, const char *msg);
// checksyntax: fatal("syntax") when a sub-parser that had to succeed failed (flag 0); what
// names the construct (syn..., warn/hooks.h) for the error under -W.
void checksyntax(int flag, int what = 0);

// positions: 1 when source positions are recorded (the spans of trees and of code words,
// the locals' first uses), for the map of -g and the diagnostics of -W; 0 leaves every
// table untouched.
extern int positions;
extern int warnflag;           // -W: warnings and the places of errors on standard error
extern const char *sourcepath; // the source as the command line names it

// objectname: the object file name for a source path, written into buf (size n).
void objectname(const char *path, char *buf, int n);
// runcompiler: the whole compiler on argv[1]; returns the exit status of a complete run.
int runcompiler(int argc, char **argv);
