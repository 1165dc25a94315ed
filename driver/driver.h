// The driver: the pass sequence and the diagnostics that every other subsystem reports
// through. Every error is fatal: one line on standard output, exit status 255 (-1).
#pragma once

#include <cstdio>

extern FILE *out; // shared output stream of the listing and the object file writer

// fatal: print "line N near 'TEXT' : MSG" and end the run with status -1.
[[noreturn]] void fatal(const char *msg);
// failplain: print one unframed line, "FMT" with the text, and end the run with status -1.
[[noreturn]] void failplain(const char *fmt, const char *text);
// expect: fatal(msg) unless the current token is code; consumes nothing.
void expect(int code, const char *msg);
// checksyntax: fatal("syntax") when a sub-parser that had to succeed failed (flag 0).
void checksyntax(int flag);

// objectname: the object file name for a source path, written into buf (size n).
void objectname(const char *path, char *buf, int n);
// runcompiler: the whole compiler on argv[1]; returns the exit status of a complete run.
int runcompiler(int argc, char **argv);
