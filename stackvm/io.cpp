// The machine's input and output, and the trace line.
#include "stackvm/io.h"

#include "codegen/opcodes.h"
#include "stackvm/machine.h"
#include "stackvm/map.h"

#include <cstdio>
#include <string>
#include <unistd.h>

outputbuffer out;
static std::string *captured; // where a host collects the output, nullptr: standard output
static bool ttyin;            // input from a terminal: output is written before reading
static std::string *traced;   // where a host collects the trace, nullptr: standard error
size_t capturebound = SIZE_MAX;
static size_t tracebound = SIZE_MAX;
bool outfull;

void captureoutput(std::string *to) { captured = to; }
void capturetrace(std::string *to) { traced = to; }

void boundcapture() {
    capturebound = (captured ? captured->size() : 0) + CAPTURE_PART;
    tracebound = (traced ? traced->size() : 0) + CAPTURE_PART;
    outfull = false;
}

void unboundcapture() {
    capturebound = tracebound = SIZE_MAX;
    outfull = false;
}

void flushout() {
    if (captured) {
        captured->append(out.bytes, (size_t)out.n);
        if (captured->size() >= capturebound) outfull = true;
    } else {
        if (out.n > 0) fwrite(out.bytes, 1, (size_t)out.n, stdout);
        fflush(stdout);
    }
    out.n = 0;
}

void flushoutput() { flushout(); }

// Input comes from standard input, or from the bytes a host gave with setinput.
static const char *inbytes;
static size_t inlen, inpos;
static bool ingiven;
static bool inpast; // a read found the end of a host's input

void setinput(const char *bytes, size_t n) {
    inbytes = bytes;
    inlen = n;
    inpos = 0;
    ingiven = true;
    inpast = false;
}

bool readpastend() { return inpast; }

size_t inputat() { return inpos; }
void setinputat(size_t n) { inpos = n <= inlen ? n : inlen; }

void startio() { ttyin = !ingiven && isatty(0); }

static int inget() {
    if (!ingiven) return getchar();
    // The cast keeps a byte 255 from reading as EOF, which is -1.
    return inpos < inlen ? (unsigned char)inbytes[inpos++] : EOF;
}

// Only for a byte inget just returned: at EOF inpos did not move, and stepping back would read the
// last byte twice.
static void inunget(int c) {
    if (!ingiven)
        ungetc(c, stdin);
    else
        inpos--;
}

void putnum(int32_t v) {
    char buf[12];
    char *end = putdec(buf, v);
    for (char *p = buf; p < end; p++)
        putch(*p);
}

// On false, the characters before the bad address have already been put. A backslash before any
// other character prints as itself, and the next round prints that character.
bool putstr(int64_t a) {
    const int32_t *mem = loaded.mem;
    for (;;) {
        if (a < 0 || a >= loaded.memsize) return false;
        int32_t w = mem[a++];
        if (w == 0) return true;
        if (w == 92) {
            if (a >= loaded.memsize) return false;
            int32_t x = mem[a];
            if (x == 110 || x == 116 || x == 92) {
                putch(x == 110 ? '\n' : x == 116 ? '\t' : '\\');
                a++;
                continue;
            }
        }
        putch(w & 255);
    }
}

int32_t readint() {
    if (ttyin) flushout();
    int c;
    do
        c = inget();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    if (c == EOF) inpast = ingiven; // nothing left: digits that end the input are no such read
    bool neg = c == '-';
    if (neg) c = inget();
    uint32_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (uint32_t)(c - '0');
        c = inget();
    }
    if (c != EOF) inunget(c);
    return (int32_t)(neg ? 0u - v : v);
}

int32_t readbyte() {
    if (ttyin) flushout();
    int c = inget(); // EOF is -1
    if (c == EOF) inpast = ingiven;
    return c;
}

void traceline(int pc, int depth, bool numbered, int64_t num) {
    char text[SYMNAME_LEN + 32];
    int op = loaded.op[pc];
    instrtext(text, sizeof text, pc, encode(op, loaded.arg[pc]), op == opcall ? callname(pc) : "");
    char place[32] = ""; // with a map, the word's LINE:COL as a last field
    if (srcmap.loaded) snprintf(place, sizeof place, "\t%s", linecol(pc).c_str());
    char line[sizeof text + 80];
    int n = numbered ? snprintf(line, sizeof line, "%d\t%s\t%d\t%lld%s\n", pc, text, depth,
                                (long long)num, place)
                     : snprintf(line, sizeof line, "%d\t%s\t%d%s\n", pc, text, depth, place);
    size_t len = n < (int)sizeof line ? (size_t)n : sizeof line - 1;
    if (!traced) {
        fwrite(line, 1, len, stderr);
        return;
    }
    traced->append(line, len);
    if (traced->size() >= tracebound) outfull = true; // the host takes it before going on
}
