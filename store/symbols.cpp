// The symbol table: globals in declaration order, then the current function's locals.
#include <cstring>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "store/store.h"

symentry symtab[SYMTAB_SIZE];
int32_t globalcount;
int32_t localcount;
int32_t nextdataaddr = DATA_GLOBALS;

// Each entry keeps a hash of its name, so that a search compares the texts only where the
// hashes agree; the search itself stays linear and finds the first match.
static uint32_t symhash[SYMTAB_SIZE];

// checkedhash: the name's hash, in the same pass that refuses a name longer than the 31
// characters an entry holds. Names are refused, never cut, so that a long name cannot be
// confused with its own prefix; every operation that takes a name comes through here.
static uint32_t checkedhash(const char *name) {
    uint32_t h = 2166136261u;
    const unsigned char *p = (const unsigned char *)name;
    for (; *p; p++)
        h = (h ^ *p) * 16777619u;
    if (p - (const unsigned char *)name > NAME_MAX_LEN) fatal("identifier too long");
    return h;
}

static int searchhash(const char *name, uint32_t h, int first, int last) {
    for (int i = first; i <= last; i++)
        if (symhash[i] == h && strcmp(symtab[i].name, name) == 0) return i;
    return 0;
}

static int search(const char *name, int first, int last) {
    return searchhash(name, checkedhash(name), first, last);
}

int findlocal(const char *name) { return search(name, LOCAL_BASE + 1, LOCAL_BASE + localcount); }
int findglobal(const char *name) { return search(name, 1, globalcount); }

static void setentry(int i, const char *name, uint32_t h, int type, int32_t ref, int32_t size) {
    strcpy(symtab[i].name, name);
    symhash[i] = h;
    symtab[i].type = type;
    symtab[i].ref = ref;
    symtab[i].size = size;
    symtab[i].nlocals = 0;
}

static int addlocal(const char *name, uint32_t h) {
    localcount++;
    if (localcount >= LOCAL_LIMIT) fatal("local symbol table full");
    setentry(LOCAL_BASE + localcount, name, h, symLOCAL, localcount, 0);
    return LOCAL_BASE + localcount;
}

int newlocal(const char *name) { return addlocal(name, checkedhash(name)); }

int newglobal(const char *name, int type, int32_t ref, int32_t size) {
    uint32_t h = checkedhash(name);
    globalcount++;
    if (globalcount >= GLOBAL_LIMIT) fatal("global symbol table full");
    setentry(globalcount, name, h, type, ref, size);
    return globalcount;
}

int installlocal(const char *name, int *found) {
    int i = findlocal(name);
    *found = i != 0;
    return i ? i : newlocal(name);
}

int installglobal(const char *name, int type, int32_t ref, int32_t size, int *found) {
    int i = findglobal(name);
    *found = i != 0;
    return i ? i : newglobal(name, type, ref, size);
}

// The name is checked and hashed once for all three steps.
int lookup(const char *name) {
    uint32_t h = checkedhash(name);
    int i = searchhash(name, h, LOCAL_BASE + 1, LOCAL_BASE + localcount);
    if (i == 0) i = searchhash(name, h, 1, globalcount);
    if (i == 0) i = addlocal(name, h);
    return i;
}

void checktype(int a, int b) {
    if (a != b) fatal("identifier type mismatch");
}

int declglobal(const char *name, int type, int32_t ref, int32_t size) {
    int found;
    int i = installglobal(name, type, ref, size, &found);
    if (found) fatal("redefine global name");
    return i;
}

// Global data runs from 1000 up to the string area at 2000; the sum is taken in 64 bits
// so that a huge array cannot wrap around and pass.
static void checkdata(const char *name, int32_t n) {
    checkedhash(name);
    if ((int64_t)nextdataaddr + n > DATA_BASE) fatal("global data overflows string area");
}

void declvar(const char *name) {
    checkdata(name, 1);
    declglobal(name, symVAR, nextdataaddr, 1);
    nextdataaddr += 1;
}

void declarray(const char *name, int32_t n) {
    checkdata(name, n);
    declglobal(name, symARRAY, nextdataaddr, n);
    nextdataaddr += n;
}

int declfun(const char *name, int32_t nparams) {
    int found;
    int i = installglobal(name, symFUN, 0, nparams, &found);
    if (found) checktype(symtype(i), symFUN);
    return i;
}

const char *findbyref(int type, int32_t ref) {
    for (int i = 1; i <= globalcount; i++)
        if (symtab[i].ref == ref && symtab[i].type == type) return symtab[i].name;
    return nullptr;
}

int32_t mainaddr() {
    int i = findglobal("main");
    return i ? symref(i) : 0;
}

static_assert(LOCALREC_SIZE == MAX_SOURCE / 2 + 1);
localrec localrecs[LOCALREC_SIZE];
int32_t localreccount;
int32_t funlocals[GLOBAL_LIMIT];
int32_t funparams[GLOBAL_LIMIT];
span localfirst[LOCAL_LIMIT];

void savelocals(int f, int nparams) {
    if (!positions) return;
    funlocals[f] = 0;
    funparams[f] = nparams;
    for (int k = 1; k <= localcount && localreccount + 1 < LOCALREC_SIZE; k++) {
        localrec &r = localrecs[++localreccount];
        if (k == 1) funlocals[f] = localreccount;
        memcpy(r.name, symname(LOCAL_BASE + k), sizeof r.name);
        r.num = k;
        r.first = localfirst[k];
        localfirst[k] = {};
    }
}
