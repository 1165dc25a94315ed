// The map of source positions (-g): which source span each code word comes from, the
// functions' code ranges and their locals, and the source itself, for stackvm's messages.
#include <cstdio>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "output/mapformat.h"
#include "output/output.h"
#include "store/store.h"

// The readers' limits are what this writer can write at most.
static_assert(MAPLIM_SOURCE == MAX_SOURCE);
static_assert(MAPLIM_LINE == 4 + MAX_SOURCE); // "src " and the whole source
static_assert(MAPLIM_LOCALS >= LOCALREC_SIZE - 1);
static_assert(CODE_SIZE < 1000000000 && MAX_SOURCE + 1 < 1000000000); // nine digits
static_assert(4 + 6 * 10 + 1 <= MAPLIM_PER_WORD / 2);                 // "word" and six fields
static_assert(4 + NAME_MAX_LEN + 4 * 10 + 1 <= MAPLIM_PER_WORD / 2);  // "fun NAME" and four
// "src " and a line break per line, "local NUM NAME" and three fields per two bytes.
static_assert(5 + (6 + 10 + 1 + NAME_MAX_LEN + 3 * 10 + 1) / 2 <= MAPLIM_PER_SOURCE);

static void outfields(const int32_t *v, int n) {
    for (int i = 0; i < n; i++) {
        outch(' ');
        outdec(v[i]);
    }
    outch('\n');
}

static void outhex(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4)
        outch(digits[(v >> shift) & 15]);
}

// One record per source line, its bytes as they are after "src ".
static void writesource() {
    const char *s = sourcetext();
    int n = sourcelen();
    for (int p = 0; p < n;) {
        int q = p;
        while (q < n && s[q] != '\n')
            q++;
        outtext("src ");
        outmem(s + p, q - p);
        outch('\n');
        p = q + 1;
    }
}

// The functions that have code, in code order: each runs from its fun word to the word
// before the next one's (the last, to the end of the code).
static void writefuns() {
    int32_t from = 0;
    for (;;) {
        int f = 0;
        for (int i = 1; i <= globalcount; i++)
            if (symtype(i) == symFUN && symref(i) > from && (f == 0 || symref(i) < symref(f)))
                f = i;
        if (f == 0) return;
        int32_t last = cc - 1;
        for (int i = 1; i <= globalcount; i++)
            if (symtype(i) == symFUN && symref(i) > symref(f) && symref(i) <= last)
                last = symref(i) - 1;
        int32_t l = symnlocals(f);
        outtext("fun ");
        outtext(symname(f));
        const int32_t fields[] = {symref(f), last, funparams[f], l};
        outfields(fields, 4);
        for (int32_t k = 0; k < l && funlocals[f]; k++) {
            const localrec &r = localrecs[funlocals[f] + k];
            outtext("local ");
            outdec(r.num);
            outch(' ');
            outtext(r.name);
            const int32_t where[] = {l - r.num + 1, r.first.line, r.first.col};
            outfields(where, 3);
        }
        from = symref(f);
    }
}

void writemap(const char *name, const char *objname, const char *srcpath) {
    FILE *f = fopen(name, "w");
    if (!f) {
        remove(objname);
        failplain("cannot create : %s\n", name);
    }
    setvbuf(f, nullptr, _IONBF, 0); // outbuf is the only buffer
    uint64_t objhash = outhash;
    outto(f);
    outtext("map ");
    outdec(MAP_VERSION);
    outtext("\nobject ");
    outdec(cc - 1);
    outch(' ');
    outhex(objhash);
    // The source's path as compile was given it, for the places stackvm names; a line break
    // in it would end the record.
    outtext("\nfile ");
    for (const char *p = srcpath; *p; p++)
        outch(*p == '\n' ? '?' : *p);
    outch('\n');
    writesource();
    for (int32_t a = CODE_START; a < cc; a++) {
        span s = codespan[a];
        outtext("word");
        const int32_t fields[] = {a, s.line, s.col, s.endline, s.endcol, codestmt[a]};
        outfields(fields, 6);
    }
    writefuns();
    outtext("end\n");
    int bad = outflush();
    outto(stdout);
    bad |= fclose(f);
    if (bad) {
        remove(name);
        remove(objname);
        failplain("cannot write : %s\n", name);
    }
}
