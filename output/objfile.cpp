// The object file: magic number, code segment, data segment and the global symbol table.
#include <cstdio>

#include "codegen/codegen.h"
#include "codegen/target.h"
#include "driver/driver.h"
#include "output/mapformat.h"
#include "output/output.h"
#include "store/store.h"

// A segment is a header "first last", then each word followed by a blank, with a line
// break after every address divisible by 8, then one more line break:
//   2000 2002
//   104
//   105 0
static void writesegment(const int32_t *words, int32_t first, int32_t last) {
    outdec(first);
    outch(' ');
    outdec(last);
    outch('\n');
    for (int32_t a = first; a <= last; a++) {
        // Room for the word, its blank and a line break, made once per word.
        if (outlen + 13 > OUTBUF_SIZE) outflush();
        char *o = putdec(outbuf + outlen, words[a - first]);
        *o++ = ' ';
        if (a % 8 == 0) *o++ = '\n';
        outlen = (int)(o - outbuf);
    }
    outch('\n');
}

// The symbol count, then "name type ref size nlocals" for each global.
static void writesyms() {
    outdec(globalcount);
    outch('\n');
    for (int i = 1; i <= globalcount; i++) {
        outtext(symname(i));
        const int32_t fields[] = {symtype(i), symref(i), symsize(i), symnlocals(i)};
        for (int32_t v : fields) {
            outch(' ');
            outdec(v);
        }
        outch('\n');
    }
}

void writeobj(const char *name) {
    FILE *f = fopen(name, "w");
    if (!f) failplain("cannot create : %s\n", name);
    setvbuf(f, nullptr, _IONBF, 0); // outbuf is the only buffer
    outto(f);
    outhash = MAPHASH_START;
    outhashing = positions; // the map names the file by its hash
    outdec(OBJ_MAGIC);
    outch('\n');
    writesegment(code + 1, 1, cc - 1);
    static int32_t datawords[DATA_SIZE];
    for (int i = 0; i < datalen; i++)
        datawords[i] = dataarea[i];
    writesegment(datawords, DATA_BASE, DATA_BASE + datalen - 1);
    writesyms();
    // A full disk shows up at the latest when the buffer is written out and the file closed.
    int bad = outflush();
    outhashing = 0;
    outto(stdout);
    bad |= fclose(f);
    if (bad) {
        remove(name);
        failplain("cannot write : %s\n", name);
    }
}
