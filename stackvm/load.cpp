// The object file loader: checks every word of the text file, decodes the code, copies
// the data segment and lays out global arrays, heap and stack in data memory.
#include "stackvm/forms.h"
#include "stackvm/machine.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "output/mapformat.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

program loaded;

static const char *path; // file name for error lines
static std::string text; // the whole file
static size_t rd;        // read position in text
static int curline;      // line of text[rd]
static int lastline;     // line reported at an unexpected end
static size_t tokpos, toklen;
static int tokline;

static std::string loaderror; // the last load's error, "" after one that worked

// failed: the load's error, as the command line prints it after "stackvm: ".
static void failed(const char *fmt, ...) {
    char msg[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    loaderror = msg;
}

static void loaderr(int line, const char *fmt, ...) {
    char msg[200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    loaderror = std::string(path) + ": line " + std::to_string(line) + ": " + msg;
}

static bool isblank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// gettok: the next whitespace-separated token into tokpos/toklen/tokline; false at the end.
static bool gettok() {
    while (rd < text.size() && isblank(text[rd]))
        if (text[rd++] == '\n') curline++;
    if (rd == text.size()) return false;
    tokpos = rd;
    tokline = curline;
    while (rd < text.size() && !isblank(text[rd]))
        rd++;
    toklen = rd - tokpos;
    return true;
}

// shown: the current token for an error line, cut short and with odd bytes as '?'.
static const char *shown() {
    static char buf[24];
    size_t n = toklen < 20 ? toklen : 20;
    for (size_t i = 0; i < n; i++) {
        char c = text[tokpos + i];
        buf[i] = c > ' ' && c < 127 ? c : '?';
    }
    if (toklen > 20) buf[n - 3] = buf[n - 2] = buf[n - 1] = '.';
    buf[n] = 0;
    return buf;
}

// readnum: the next token as a signed 32-bit decimal number ("-" allowed, no "+").
static bool readnum(int32_t *v) {
    if (!gettok()) {
        loaderr(lastline, "unexpected end of file");
        return false;
    }
    size_t i = tokpos, end = tokpos + toklen;
    bool neg = text[i] == '-';
    if (neg) i++;
    if (i == end) {
        loaderr(tokline, "expected a number, found '%s'", shown());
        return false;
    }
    int64_t n = 0;
    for (; i < end; i++) {
        char c = text[i];
        if (c < '0' || c > '9') {
            loaderr(tokline, "expected a number, found '%s'", shown());
            return false;
        }
        if (n <= -(int64_t)INT32_MIN) n = n * 10 + (c - '0'); // stops growing once out of range
    }
    if (neg) n = -n;
    if (n < INT32_MIN || n > INT32_MAX) {
        loaderr(tokline, "number out of 32-bit range: %s", shown());
        return false;
    }
    *v = (int32_t)n;
    return true;
}

static bool readfile() {
    FILE *f = fopen(path, "rb");
    if (!f) {
        loaderror = std::string("cannot open ") + path;
        return false;
    }
    text.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    bool bad = ferror(f);
    fclose(f);
    if (bad) {
        loaderror = std::string("cannot read ") + path;
        return false;
    }
    return true;
}

// countlines: the line reported at an unexpected end of the text.
static void countlines() {
    lastline = 1;
    for (char c : text)
        if (c == '\n') lastline++;
    if (!text.empty() && text.back() == '\n') lastline--; // a final newline opens no line
    if (lastline < 1) lastline = 1;
}

static bool readcode() {
    int32_t first, last;
    if (!readnum(&first)) return false;
    if (first != 1) {
        loaderr(tokline, "code segment must start at address 1, not %d", first);
        return false;
    }
    if (!readnum(&last)) return false;
    if (last < 2) {
        loaderr(tokline, "code segment must end at address 2 or above, not %d", last);
        return false;
    }
    if (last > CODE_MAX) {
        loaderr(tokline, "code segment too long: %d words (the limit is %d)", last, CODE_MAX);
        return false;
    }
    loaded.ncode = last;
    loaded.haslaunch = false;
    for (int a = 1; a <= loaded.ncode; a++) {
        int32_t w;
        if (!readnum(&w)) return false;
        loaded.op[a] = (uint8_t)wordop(w);
        loaded.arg[a] = wordarg(w);
        if (loaded.op[a] == opsys && loaded.arg[a] == svcSTART) loaded.haslaunch = true;
    }
    return true;
}

// readdata: the data segment into memory from DATA_BASE; *end is its last address.
// Words beyond the memory are checked but not kept: the layout reports that later.
static bool readdata(int32_t *end) {
    int32_t first, last;
    if (!readnum(&first)) return false;
    if (first != DATA_BASE) {
        loaderr(tokline, "data segment must start at address %d, not %d", DATA_BASE, first);
        return false;
    }
    if (!readnum(&last)) return false;
    if (last < DATA_BASE - 1) {
        loaderr(tokline, "data segment must end at address %d or above, not %d", DATA_BASE - 1,
                last);
        return false;
    }
    for (int64_t a = DATA_BASE; a <= last; a++) {
        int32_t w;
        if (!readnum(&w)) return false;
        if (w < 0 || w > 255) {
            loaderr(tokline, "data word out of range 0..255: %d", w);
            return false;
        }
        if (a < loaded.memsize) loaded.mem[a] = w;
    }
    *end = last;
    loaded.dataend = last;
    return true;
}

static bool readsyms() {
    int32_t n;
    if (!readnum(&n)) return false;
    if (n < 1) {
        loaderr(tokline, "symbol count must be at least 1, not %d", n);
        return false;
    }
    if (n > SYM_MAX) {
        loaderr(tokline, "too many symbols: %d (the limit is %d)", n, SYM_MAX);
        return false;
    }
    loaded.nsym = n;
    for (int i = 0; i < loaded.nsym; i++) {
        symbol &y = loaded.sym[i];
        if (!gettok()) {
            loaderr(lastline, "unexpected end of file");
            return false;
        }
        size_t len = toklen < SYMNAME_LEN - 1 ? toklen : SYMNAME_LEN - 1;
        text.copy(y.name, len, tokpos);
        y.name[len] = 0;
        if (!readnum(&y.type)) return false;
        if (y.type != symARRAY && y.type != symVAR && y.type != symFUN) {
            loaderr(tokline, "symbol type must be %d, %d or %d, not %d", symARRAY, symVAR, symFUN,
                    y.type);
            return false;
        }
        bool data = y.type != symFUN; // functions may carry any number as ref and size
        if (!readnum(&y.ref)) return false;
        if (data && y.ref < 0) {
            loaderr(tokline, "negative address %d for %s", y.ref, y.name);
            return false;
        }
        if (!readnum(&y.size)) return false;
        if (data && y.size < 0) {
            loaderr(tokline, "negative size %d for %s", y.size, y.name);
            return false;
        }
        if (!readnum(&y.locals)) return false;
    }
    if (gettok()) {
        loaderr(tokline, "unexpected '%s' after the symbol table", shown());
        return false;
    }
    return true;
}

// layout: arrays get their blocks from a heap above all global data and the strings;
// each array's own word receives its block's address. Process 0's stack starts above the
// heap and ends at the last word of memory, or below the 31 process slots when the code can
// start processes.
static bool layout(int32_t dataend) {
    program &p = loaded;
    int64_t heap = (int64_t)dataend + 1;
    for (int i = 0; i < p.nsym; i++)
        if (p.sym[i].type != symFUN && (int64_t)p.sym[i].ref + p.sym[i].size > heap)
            heap = (int64_t)p.sym[i].ref + p.sym[i].size;
    bool fits = true;
    for (int i = 0; i < p.nsym && fits; i++) {
        const symbol &y = p.sym[i];
        if (y.type != symARRAY || y.size == 0) continue;
        fits = heap + y.size <= p.memsize;
        if (fits) p.mem[y.ref] = (int32_t)heap; // y.ref < heap, so inside memory
        heap += y.size;
    }
    int64_t end = p.haslaunch ? p.memsize - (int64_t)SLOT_MAX * p.slotwords : p.memsize;
    if (!fits || heap >= end) {
        failed("memory too small: %d words", p.memsize);
        return false;
    }
    p.stackbase = (int)heap;
    p.stacktop = (int)end - 1;
    return true;
}

// parse: the text read, checked and laid out in a fresh memory; then the fast path's
// handlers chosen.
static bool parse(int memwords, int stackwords) {
    countlines();
    loaded.memsize = memwords;
    loaded.slotwords = stackwords;
    free(loaded.mem);
    loaded.mem = (int32_t *)calloc((size_t)memwords, sizeof(int32_t));
    if (!loaded.mem) {
        failed("cannot allocate %d words of memory", memwords);
        return false;
    }
    rd = 0;
    curline = 1;
    // The magic number as it is written, digit for digit: no sign, no leading zero.
    char magic[12];
    size_t magiclen = (size_t)(putdec(magic, OBJ_MAGIC) - magic);
    if (!gettok()) {
        loaderr(lastline, "not an object file: line 1 must be the magic number %d", OBJ_MAGIC);
        return false;
    }
    if (tokline != 1 || text.compare(tokpos, toklen, magic, magiclen) != 0) {
        loaderr(tokline, "not an object file: line 1 must be the magic number %d", OBJ_MAGIC);
        return false;
    }
    int32_t dataend;
    if (!readcode() || !readdata(&dataend) || !readsyms() || !layout(dataend)) return false;
    choosehandlers();
    return true;
}

bool load(const char *file, int memwords, int stackwords) {
    path = file;
    loaderror.clear();
    return readfile() && parse(memwords, stackwords);
}

bool loadtext(const char *name, const char *bytes, size_t n, int memwords, int stackwords) {
    path = name;
    loaderror.clear();
    text.assign(bytes, n);
    return parse(memwords, stackwords);
}

uint64_t loadedhash() { return maphash(MAPHASH_START, text.data(), text.size()); }

const char *callname(int a) {
    for (int i = 0; i < loaded.nsym; i++)
        if (loaded.sym[i].type == symFUN && loaded.sym[i].ref == loaded.arg[a])
            return loaded.sym[i].name;
    return "?";
}

extern "C" const char *vmloaderror() { return loaderror.c_str(); }
