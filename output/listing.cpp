// The code listing, printed through the shared output stream.
#include <cstring>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "store/store.h"

// A name that no function has is shown as "?"; linking leaves no such call.
static const char *funname(int32_t addr) {
    const char *name = findbyref(symFUN, addr);
    return name ? name : "?";
}

// The same text as instrtext gives (the machine's trace uses that), but written straight
// into the buffer: the listing is most of the console output. Names are at most 31
// characters, so a whole entry takes less than LINE_ROOM bytes.
constexpr int LINE_ROOM = 128;

// The mnemonics (and "undef" for opcodes without one) padded to 8 bytes, so that each is
// copied with one fixed-size store and then counted by its length.
static char padded[NOPCODES][8];
static int padlen[NOPCODES];

static int makepadded() {
    for (int op = 0; op < NOPCODES; op++) {
        const char *m = formof(op) == fmUNDEF ? "undef" : mnemonic[op];
        padlen[op] = (int)(putstr(padded[op], m) - padded[op]);
    }
    return 1;
}
[[maybe_unused]] static int paddedready = makepadded();

// The addresses of a listing run up by one, so their digits are counted up in place
// rather than converted afresh for every line.
static char addrtext[16];
static int addrlen;

static void stepaddr() {
    int i = addrlen - 1;
    while (i >= 0 && addrtext[i] == '9')
        addrtext[i--] = '0';
    if (i >= 0) {
        addrtext[i]++;
        return;
    }
    memmove(addrtext + 1, addrtext, addrlen++);
    addrtext[0] = '1';
}

static void printinstr(int32_t a) {
    if (outlen + LINE_ROOM > OUTBUF_SIZE) outflush();
    char *o = outbuf + outlen;
    memcpy(o, addrtext, 8);
    o += addrlen;
    *o++ = ' ';
    int32_t word = code[a];
    int op = wordop(word);
    int32_t arg = wordarg(word);
    int form = formof(op);
    if (form == fmFUN) {
        *o++ = ':';
        o = putstr(o, funname(a));
        *o++ = '\n';
    }
    memcpy(o, "    ", 4);
    int m = form == fmUNDEF ? 0 : op;
    memcpy(o + 4, padded[m], 8);
    o += 4 + padlen[m];
    switch (form) {
    case fmARG:
    case fmFUN:
        *o++ = '.';
        o = putdec(o, arg);
        break;
    case fmJUMP:
        // Code addresses are below CODE_SIZE, so the target fits 32 bits.
        o = putstr(o, ".L");
        o = putdec(o, a + arg);
        break;
    case fmCALL:
        *o++ = '.';
        o = putstr(o, funname(arg));
        break;
    }
    *o++ = '\n';
    outlen = (int)(o - outbuf);
}

// Code addresses are from 0 up to below CODE_SIZE, so their digits fit the 8 bytes copied
// for each.
void printlisting(int32_t first, int32_t last) {
    if (first > last) return;
    addrlen = (int)(putdec(addrtext, first) - addrtext);
    for (int32_t a = first; a <= last; a++) {
        printinstr(a);
        stepaddr();
    }
}
