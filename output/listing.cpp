// The code listing, printed through the shared output stream.
#include "codegen/codegen.h"
#include "driver/driver.h"
#include "store/store.h"

// A name that no function has is shown as "?"; linking leaves no such call.
static const char *funname(int32_t addr) {
    const char *name = findbyref(symFUN, addr);
    return name ? name : "?";
}

static void printinstr(int32_t a) {
    int op;
    int32_t arg;
    decode(a, &op, &arg);
    if (formof(op) == fmFUN) {
        outch(':');
        outtext(funname(a));
        outch('\n');
    }
    // Four blanks, then the instruction; names are at most 31 characters, so it all fits.
    char text[64] = "    ";
    int n =
        instrtext(text + 4, sizeof text - 4, a, code[a], formof(op) == fmCALL ? funname(arg) : "");
    outmem(text, 4 + (n < (int)sizeof text - 5 ? n : (int)sizeof text - 5));
}

void printlisting(int32_t first, int32_t last) {
    for (int32_t a = first; a <= last; a++) {
        outdec(a);
        outch(' ');
        printinstr(a);
        outch('\n');
    }
}
