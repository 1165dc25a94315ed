// The object file: magic number, code segment, data segment and the global symbol table.
#include <cstdio>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "output/output.h"
#include "store/store.h"

// A segment is a header "first last", then each word followed by a blank, with a line
// break after every address divisible by 8, then one more line break:
//   2000 2002
//   104
//   105 0
// putdec: v in decimal on the shared output stream. The listing and the object file are
// mostly numbers, and a format string per number was most of the compiler's run time.
void putdec(int32_t v) {
    char buf[12];
    char *p = buf + sizeof buf;
    *--p = 0;
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do
        *--p = (char)('0' + u % 10);
    while ((u /= 10) != 0);
    if (v < 0) *--p = '-';
    fputs(p, out);
}

static void writesegment(const int32_t *words, int32_t first, int32_t last) {
    fprintf(out, "%d %d\n", first, last);
    for (int32_t a = first; a <= last; a++) {
        putdec(words[a - first]);
        fputc(' ', out);
        if (a % 8 == 0) fputc('\n', out);
    }
    fputc('\n', out);
}

static void writesyms() {
    fprintf(out, "%d\n", globalcount);
    for (int i = 1; i <= globalcount; i++)
        fprintf(out, "%s %d %d %d %d\n", symname(i), symtype(i), symref(i), symsize(i),
                symnlocals(i));
}

void writeobj(const char *name) {
    FILE *f = fopen(name, "w");
    if (!f) failplain("cannot create : %s\n", name);
    out = f;
    fprintf(out, "%d\n", OBJ_MAGIC);
    writesegment(code + 1, 1, cc - 1);
    static int32_t datawords[DATA_SIZE];
    for (int i = 0; i < datalen; i++) datawords[i] = dataarea[i];
    writesegment(datawords, DATA_BASE, DATA_BASE + datalen - 1);
    writesyms();
    // A full disk shows up at the latest when the buffer is flushed on closing.
    int bad = ferror(f);
    bad |= fclose(f);
    out = stdout;
    if (bad) {
        remove(name);
        failplain("cannot write : %s\n", name);
    }
}
