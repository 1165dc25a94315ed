// Writes the instruction table and the services of `sys` as JSON for the page's listing
// notes, from the headers the compiler and the machine are made from (codegen/opcodes.h,
// codegen/target.h), so that the page reads them without parsing C++: web/build.mjs
// compiles and runs this program. The shape:
//   {"instructions": [{"name", "code", "pops", "pushes", "argument", "meaning"}, ...],
//    "services": [{"k", "pops", "pushes", "meaning"}, ...]}
// pops and pushes are null where the argument or a service decides.
#include "codegen/opcodes.h"
#include "codegen/target.h"

#include <cstdio>

// text: s as a JSON string (the table's texts are UTF-8 with no control characters).
static void text(const char *s) {
    putchar('"');
    for (; *s; s++) {
        if (*s == '"' || *s == '\\') putchar('\\');
        putchar(*s);
    }
    putchar('"');
}

static void count(int n) {
    if (n == VARIES)
        fputs("null", stdout);
    else
        printf("%d", n);
}

int main() {
    fputs("{\"instructions\": [", stdout);
    bool first = true;
    for (int op = 0; op < NOPCODES; op++) {
        if (!opruns[op]) continue;
        printf("%s\n  {\"name\": ", first ? "" : ",");
        first = false;
        text(mnemonic[op]);
        printf(", \"code\": %d, \"pops\": ", op);
        count(oppops[op]);
        fputs(", \"pushes\": ", stdout);
        count(oppushes[op]);
        fputs(", \"argument\": ", stdout);
        text(opargument[op]);
        fputs(", \"meaning\": ", stdout);
        text(opmeaning[op]);
        putchar('}');
    }
    fputs("\n], \"services\": [", stdout);
    first = true;
#define SERVICE(name, k, pops, pushes, meaning)                                                    \
    printf("%s\n  {\"k\": %d, \"pops\": %d, \"pushes\": %d, \"meaning\": ", first ? "" : ",", k,   \
           pops, pushes);                                                                          \
    text(meaning);                                                                                 \
    putchar('}');                                                                                  \
    first = false;
    SERVICES(SERVICE)
#undef SERVICE
    fputs("\n]}\n", stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
