// The machine's input and output: the output buffer that services 1, 2 and 6 print into,
// the reading of services 3 and 4, and the trace line.
#pragma once

#include <cstddef>
#include <cstdint>

// Program output goes through one buffer, written out when full, before input is read from
// a terminal, and at the end; run-time errors flush it first so that earlier output is
// kept. putch is the one write of a character, inline: strings are printed a character at
// a time.
struct outputbuffer {
    char bytes[1 << 16];
    int n;
};
extern outputbuffer out;
void flushout();
inline void putch(int c) {
    if (out.n == (int)sizeof out.bytes) flushout();
    out.bytes[out.n++] = (char)c;
}

// A host's bound on the output it captures in one run: once a flush takes the captured text
// to capturebound bytes or more, outfull is set, and a run the host resumed pauses before
// its next word (stackvm/stackvm.h, vmrun). SIZE_MAX: none.
extern size_t capturebound;
extern bool outfull;
// boundcapture: a run the host resumes from now on pauses once it has captured CAPTURE_PART
// bytes more: a program printing long strings without end would otherwise grow the captured
// text past any memory before its budget or its target step came. unboundcapture: no bound.
constexpr size_t CAPTURE_PART = 1 << 20;
void boundcapture();
void unboundcapture();

void putnum(int32_t v); // in decimal, '-' when negative
// putstr: the string at address a, one character per word up to a 0 word, with the
// backslash pairs \n \t \\ turned into their characters. False on leaving memory.
bool putstr(int64_t a);
// readint: white space, an optional '-', digits; 0 when no digit follows. Wraps to 32 bits.
int32_t readint();
int32_t readbyte(); // -1 at the end of the input
// startio: before the command line's run, whether input comes from a terminal.
void startio();
// inputat and setinputat: how much of a host's input (setinput) the program has read, and
// the reading put back there, for a snapshot of the machine and its restore.
size_t inputat();
void setinputat(size_t n);

// traceline: address, instruction, stack depth and, once a second process has existed
// (numbered), the number of the process that runs it, and with a map the word's LINE:COL, on
// standard error.
void traceline(int pc, int depth, bool numbered, int64_t num);
