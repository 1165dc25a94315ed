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
    char text[64];
    instrtext(text, sizeof text, a, code[a], formof(op) == fmCALL ? funname(arg) : "");
    outtext("    ");
    outtext(text);
}

void printlisting(int32_t first, int32_t last) {
    for (int32_t a = first; a <= last; a++) {
        outdec(a);
        outch(' ');
        printinstr(a);
        outch('\n');
    }
}
