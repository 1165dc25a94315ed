// The fast path's handlers, chosen at load: which fused form, or which single handler, the
// fast loop enters at each word (program::handler), and the handlers' names.
#include "stackvm/forms.h"
#include "stackvm/machine.h"

#include <cstdio>
#include <string>
#include <vector>

int singlehandler(int a) {
    int o = loaded.op[a];
    int32_t v = loaded.arg[a];
    int64_t to = (o == opcall ? 0 : a) + (int64_t)v;
    bool far = to < 1 || to > loaded.ncode;
    bool outside = v < 0 || v >= loaded.memsize;
    switch (o) {
    case opjmp: return far ? hJMPFAR : o;
    case opjt: return far ? hJTFAR : o;
    case opjf: return far ? hJFFAR : o;
    case opcall: return far ? hCALLFAR : o;
    case opld: return outside ? hLDOUT : o;
    case opst: return outside ? hSTOUT : o;
    default: return o < NOPCODES && opruns[o] ? o : hILL;
    }
}

// fits: whether word w can stand as element e of a fused form, with what the form's
// handler takes as proven, by the kind of its argument: a frame offset o that the word
// reaches with 1 <= o <= stackbase (fp never leaves base..top + 1 on the fast path, so
// fp - o lies in memory; for a ret, the new sp fp - o then cannot pass top: fp <= top + 1,
// and fp <= sp <= top when a value is returned), for a fun o >= 1 (it pushes no fewer than
// 0 words), a data address inside memory, a jump or call target inside the code.
static bool fits(int w, const elem &e) {
    if (w < 1 || w > loaded.ncode || loaded.op[w] != e.op) return false;
    if (e.svc >= 0 && loaded.arg[w] != e.svc) return false;
    int o = loaded.op[w];
    int32_t v = loaded.arg[w];
    int64_t to = optarget(o, w, v);
    switch (opkind[o]) {
    case akLOCAL:
    case akFRAME: return !reachesframe(o) || (v >= 1 && v <= loaded.stackbase);
    case akWORDS: return v >= 1;
    case akDATA: return v >= 0 && v < loaded.memsize;
    case akJUMP:
    case akCODE: return to >= 1 && to <= loaded.ncode;
    case akNONE:
    case akVALUE:
    case akSERVICE: return true;
    }
    return false;
}

// matches: whether the form runs from word a: each element fits, a jmp or a call is
// followed to its target.
static bool matches(int a, const form &f) {
    int w = a;
    for (int i = 0; i < f.n; i++) {
        if (!fits(w, f.e[i])) return false;
        w = loaded.op[w] == opjmp    ? w + loaded.arg[w]
            : loaded.op[w] == opcall ? loaded.arg[w]
                                     : w + 1;
    }
    return true;
}

// byops: the forms' numbers by their first two opcodes, so the load tries only forms that
// can fit. Bucket o1 * (NOPCODES + 1) + o2 holds the forms that start with o1 and then o2
// at the next word; bucket o1 * (NOPCODES + 1) + NOPCODES those that start with o1 and have
// no second word there (a single word, or a jmp or call, which goes on at its target).
constexpr int NBUCKETS = NOPCODES * (NOPCODES + 1);
struct formindex {
    int first[NBUCKETS + 1];
    int num[NFORMS];
};
constexpr int bucket(const form &f) {
    bool next = f.n > 1 && f.e[0].op != opjmp && f.e[0].op != opcall;
    return f.e[0].op * (NOPCODES + 1) + (next ? f.e[1].op : NOPCODES);
}
constexpr formindex byops = [] {
    formindex x{};
    for (const form &f : forms) // counts, then each bucket's first place, then the places
        x.first[bucket(f) + 1]++;
    for (int b = 0; b < NBUCKETS; b++)
        x.first[b + 1] += x.first[b];
    int next[NBUCKETS]{};
    for (int i = 0; i < NFORMS; i++) {
        int b = bucket(forms[i]);
        x.num[x.first[b] + next[b]++] = i;
    }
    return x;
}();
static_assert(byops.first[NBUCKETS] == NFORMS, "every form's opcodes are below NOPCODES");

// choosehandlers: the fused form's handler at each word where one stands, chosen from the
// last word back so that straight-line code runs through as few handlers as it can; on a
// tie the longer form wins, and any form wins over the single handler, whose checks it
// proved. cost[a] is the number of handlers from word a on. Also each word's negated
// argument, the frame offset as the fused handlers use it.
void choosehandlers() {
    int n = loaded.ncode;
    for (int a = 1; a <= n; a++) {
        loaded.handler[a] = (uint16_t)singlehandler(a);
        loaded.negoff[a] = -loaded.arg[a];
    }
    std::vector<int32_t> cost((size_t)n + 2);
    for (int a = n; a >= 1; a--) {
        int o = loaded.op[a];
        bool goes = o >= NOPCODES || !(opflags[o] & (fENDS | fBRANCH));
        int best = 1 + (goes ? cost[a + 1] : 0), len = 0;
        // The forms whose second word is at a + 1 with its opcode, then those without one.
        int row = o * (NOPCODES + 1);
        int next = a < n && loaded.op[a + 1] < NOPCODES ? loaded.op[a + 1] : NOPCODES;
        int buckets[2] = {row + NOPCODES, row + next}, nb = next == NOPCODES ? 1 : 2;
        for (int i = 0; i < nb && o < NOPCODES; i++)
            for (int j = byops.first[buckets[i]]; j < byops.first[buckets[i] + 1]; j++) {
                const form &f = forms[byops.num[j]];
                if (!matches(a, f)) continue;
                int c = 1 + (onward(f) ? cost[a + f.n] : 0);
                if (c < best || (c == best && f.n > len)) {
                    best = c;
                    len = f.n;
                    loaded.handler[a] = (uint16_t)(hFUSED + byops.num[j]);
                }
            }
        cost[a] = best;
    }
}

// elemname: a form's word as the listing spells it, "get" or "sys.1".
static std::string elemname(const elem &e) {
    std::string s = mnemonic[e.op];
    return e.svc < 0 ? s : s + "." + std::to_string(e.svc);
}

const char *handlername(int h) {
    static std::string name;
    static const char *const special[] = {"jmp far",    "jt far",     "jf far", "call far",
                                          "ld outside", "st outside", "illegal"};
    if (h >= 0 && h < NOPCODES && opruns[h]) return mnemonic[h];
    if (h >= hJMPFAR && h <= hILL) return special[h - hJMPFAR];
    if (h < hFUSED || h >= NHANDLERS) return "?";
    const form &f = forms[h - hFUSED];
    name = "fused";
    for (int i = 0; i < f.n; i++)
        name += " " + elemname(f.e[i]);
    return name.c_str();
}

void listhandlers(const runoptions &o) {
    bool fast = fastpath(o);
    for (int a = 1; a <= loaded.ncode; a++) {
        char text[SYMNAME_LEN + 32];
        int op = loaded.op[a];
        instrtext(text, sizeof text, a, encode(op, loaded.arg[a]), op == opcall ? callname(a) : "");
        printf("%d\t%s\t%s\n", a, text, handlername(fast ? loaded.handler[a] : singlehandler(a)));
    }
    fflush(stdout);
}
