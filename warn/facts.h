// The facts several analyses need: the definitions the parser forgets, the shapes of trees,
// sets of names, what a tree can do (its effects), which functions return a value, and a
// walk over a function's statements and expressions that tells how each value is used.
#pragma once

#include <cstdint>
#include <iterator>

#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "warn/warn.h"

// One record per function definition (a head alone included): a definition is at least
// "f()" and a line break, four bytes.
constexpr int DEF_SIZE = MAX_SOURCE / 4 + 2;
struct defrec {
    int32_t fn;       // the function's symbol index
    int32_t tree;     // (fun f body); body nil for a head alone
    int32_t nparams;  // parameters of this head
    int32_t local1;   // its first local's entry in localrecs (store.h), 0 for none
    int32_t nlocals;  // parameters included
    int32_t nglobals; // globals declared when the definition ended
    span name;        // the name in its head
};
extern defrec defs[DEF_SIZE]; // 1..ndefs in source order
extern int ndefs;
extern span globname[GLOBAL_LIMIT]; // where each global scalar and array is declared

// ---- Trees
inline int opof(int32_t t) { return t != 0 && !isatom(t) ? tail(head(t)) : 0; }
inline int istag(int32_t t, int tag) { return t != 0 && isatom(t) && head(t) == tag; }
int isname(int s, const char *name);
inline int callee(int32_t call) { return tail(second(call)); } // the callee's symbol
inline int32_t callargs(int32_t call) { return tail(tail(call)); }
int countlist(int32_t l);
inline int isvariable(int s) { return symtype(s) == symVAR || symtype(s) == symARRAY; }
inline int32_t bodyof(const defrec &d) { return third(d.tree); }
int32_t laststmt(int32_t body); // the statement a body ends with
int servicenum(int32_t call);   // k of syscall(k, ...), or 0
int servicegives(int k);        // service k leaves a value

// ---- Sets of locals (by local number, 1..99) and of globals (by symbol index)
struct lset {
    uint64_t w[2];
};
struct gset {
    uint64_t w[(GLOBAL_LIMIT + 63) / 64];
};
inline void lput(lset &s, int n) { s.w[n >> 6] |= 1ull << (n & 63); }
inline int lhas(const lset &s, int n) { return (s.w[n >> 6] >> (n & 63)) & 1; }
inline void lor(lset &a, const lset &b) {
    a.w[0] |= b.w[0];
    a.w[1] |= b.w[1];
}
inline int lmeets(const lset &a, const lset &b) { return (a.w[0] & b.w[0]) || (a.w[1] & b.w[1]); }
inline int lempty(const lset &s) { return s.w[0] == 0 && s.w[1] == 0; }
inline void gput(gset &s, int n) { s.w[n >> 6] |= 1ull << (n & 63); }
inline int ghas(const gset &s, int n) { return (s.w[n >> 6] >> (n & 63)) & 1; }
int gmeets(const gset &a, const gset &b);
int gempty(const gset &s);

// ---- What a tree can do, in any order: the names it reads and assigns, whether it calls,
// stores through a pointer or an index, reads memory, or returns.
struct effects {
    lset read, assigned, escaped; // escaped: locals whose address is taken
    gset gread, gassigned;
    int calls, stores, memread, returns;
    int ends; // calls syscall(13) or a function that may (with nPROCS), which ends the process
};
void effexpr(int32_t t, effects &e);
void effstmt(int32_t t, effects &e);

// ---- The program as a whole (nDEFS, nVALUES, nPROCS)
extern int compiled[GLOBAL_LIMIT]; // the definition compiled for a function: its last with a body
extern int hasret[GLOBAL_LIMIT];   // its body returns a value with return somewhere
extern int32_t lastcall[GLOBAL_LIMIT]; // the call statement its body ends with, or 0
extern int startsprocesses;            // some function calls run
extern int endsprocess[GLOBAL_LIMIT];  // a call of it may end the process (syscall 13)
// givesvalue: whether a call of s leaves a value: its body returns one, or ends with a call
// statement that leaves one.
int givesvalue(int s);
int returnsvalue(int32_t t); // a return with a value anywhere in t
int paramsof(int s);         // the parameters a call of s must give
// findfacts: the facts of the needs bits, once the parse is over.
void findfacts(int needs);

// ---- One definition at a time
extern const defrec *cur; // the definition being looked at
extern char msg[512];     // the text of the diagnostic being made
const char *lname(int n); // the name of cur's local n
// eachbody: fn for each definition with a body, in source order, as cur.
void eachbody(void (*fn)());
void diagcell(int kind, int32_t cell, const char *text);
void diaghead(int kind, const defrec &d, const char *text); // at the name in d's head

// ---- The walk over cur's body: visit(t, use) for every statement and every expression in
// the order they are written. path[1..depth] are the statements from the function down to
// the one being visited (path[1] is the function's tree).
enum : int {
    uSTMT,   // a statement (a call: one that stands as a statement)
    uVALUE,  // an expression whose value is used
    uRUN,    // an argument of run: a call whose value the process drops
    uADDR,   // what & takes the address of: a local or an element
    uTARGET, // what an assignment writes: a name, an element, *p
};
extern int32_t path[];
extern int depth;
void walkbody(void (*visit)(int32_t t, int use));
int32_t nextstmt(); // the statement after path[depth] in its block, or 0
// bodyless: an if or a while t with no body, next (the statement after it) at its own
// column on a line below: the line the learner meant as its body.
int bodyless(int32_t t, int32_t next);
