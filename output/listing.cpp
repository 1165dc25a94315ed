// The code listing, printed through the shared output stream.
#include "codegen/codegen.h"
#include "driver/driver.h"
#include "store/store.h"

// A name that no function has is shown as "?"; linking leaves no such call.
static const char *funname(int32_t addr) {
    const char *name = findbyref(symFUN, addr);
    return name ? name : "?";
}

// A line is an address, a ":name" line before a fun word, four blanks and the instruction,
// all written straight into the buffer. Names are at most 31 characters, so a whole entry
// takes less than LINE_ROOM bytes.
constexpr int LINE_ROOM = 128;

static void printinstr(int32_t a) {
    if (outlen + LINE_ROOM > OUTBUF_SIZE) outflush();
    char *o = putdec(outbuf + outlen, a);
    *o++ = ' ';
    int32_t word = code[a];
    int form = formof(wordop(word));
    if (form == fmFUN) {
        *o++ = ':';
        o = puttext(o, funname(a));
        *o++ = '\n';
    }
    o = putlit(o, "    ");
    o = putinstr(o, a, word, form == fmCALL ? funname(wordarg(word)) : "");
    *o++ = '\n';
    outlen = (int)(o - outbuf);
}

void printlisting(int32_t first, int32_t last) {
    for (int32_t a = first; a <= last; a++)
        printinstr(a);
}
