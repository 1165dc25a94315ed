// Shared stores: the cell store in which every tree lives, the data area of string literals,
// and the symbol table of globals and of the current function's locals.
#pragma once

#include <cstdint>

#include "codegen/target.h"

// Cell store: cells are pairs of ints named by the index of their first int, even and >= 10;
// indexes 0..9 stay 0, so nil (0) reads as an empty pair. An allocation fails when it would
// move the next free cell to CELL_LIMIT: 49,993 cells fit.
constexpr int CELL_STORE = 100000;
constexpr int CELL_FIRST = 10;
constexpr int CELL_LIMIT = 99998;
constexpr int CELL_COUNT = (CELL_LIMIT - CELL_FIRST) / 2 - 1; // the cells that fit

// Atom tags: an atom is a cell whose head is a tag below CELL_FIRST.
enum : int { tagOP = 1, tagNUM = 2, tagGVAR = 3, tagLVAR = 4, tagSTR = 6 };

// Data area: string literals, each followed by a zero byte; offset k is machine address
// DATA_BASE + k (codegen/target.h).
constexpr int DATA_SIZE = 5000;

extern int32_t cells[CELL_STORE]; // the store; cells[0..9] stay 0
extern int32_t nextcell;          // cell index the next allocation returns
extern unsigned char dataarea[DATA_SIZE];
extern int32_t datalen; // bytes of the data area in use

// newcell: a fresh cell holding (h, t); "out of memory cell" when the store is full.
int32_t newcell(int32_t h, int32_t t);
inline int32_t head(int32_t c) { return cells[c]; }
inline int32_t tail(int32_t c) { return cells[c + 1]; }
inline int32_t second(int32_t l) { return head(tail(l)); } // a node's first child
inline int32_t third(int32_t l) { return head(tail(tail(l))); }
inline int32_t mkatom(int32_t tag, int32_t v) { return newcell(tag, v); }
inline int32_t list1(int32_t e) { return newcell(e, 0); }
inline int32_t cons(int32_t e, int32_t l) { return newcell(e, l); }
// mknode1, mknode2: the tree node (op a) or (op a b); children are built before the node.
inline int32_t mknode1(int op, int32_t a) { return cons(mkatom(tagOP, op), list1(a)); }
inline int32_t mknode2(int op, int32_t a, int32_t b) {
    return cons(mkatom(tagOP, op), cons(a, list1(b)));
}
inline int isatom(int32_t c) { return head(c) < CELL_FIRST; }
// mkseq: nil for no statements, the statement itself for one, else (do s1 ... sn).
int32_t mkseq(int32_t list);

// Source spans of trees, kept only while positions are recorded (positions, driver.h):
// the first and the last character, both included (lexer.h); line 0 is no span.
struct span {
    int32_t line, col, endline, endcol;
};
// cellspan: by cell index / 2. A node's cell holds the whole construct's span, from its
// first token to its last real one (a parenthesised expression with its parentheses); an
// atom's cell, its token. The tagOP atom of a node holds the token that names it: the
// operator, "=", the keyword (for an if with an else part, "else"), "[" of an element, the
// callee's name, and for a function its head, from the name to ")".
extern span cellspan[CELL_STORE / 2];
// setspan: c's span from line:col to endline:endcol; nothing unless positions are recorded,
// nothing for nil.
void setspan(int32_t c, int line, int col, int endline, int endcol);
inline void setspan(int32_t c, span s) { setspan(c, s.line, s.col, s.endline, s.endcol); }
// spanto: c's span from line:col to the end of the last real token consumed (prevend...).
void spanto(int32_t c, int line, int col);
// spanof: the span of cell c (all 0 when none was recorded).
inline span spanof(int32_t c) { return cellspan[c >> 1]; }
// prtree: the parenthesised form of a tree; every atom is followed by one blank.
void prtree(int32_t t);
// prtoken: a token code by name; "unknown token" above the last code.
void prtoken(int32_t c);
// printtrees: the tree of every function symbol in index order, one line each.
void printtrees();

// Symbol table: globals at 1..GLOBAL_LIMIT-1, locals of the current function at
// LOCAL_BASE+1 .. SYMTAB_SIZE-1. A local's number is its index minus LOCAL_BASE.
constexpr int SYMTAB_SIZE = 600;
constexpr int GLOBAL_LIMIT = 500;
constexpr int LOCAL_BASE = 500;
constexpr int LOCAL_LIMIT = 100;
constexpr int NAME_MAX_LEN = 31;
constexpr int DATA_GLOBALS = 1000; // first machine address of global data

// Symbol types: the object file's symARRAY, symVAR and symFUN (codegen/target.h), and
// symLOCAL, which stays inside the compiler.
enum : int { symLOCAL = 7 };

// A symbol entry: the record of one name, its fields in the order the object file lists
// them. Globals in one run of records keep a search over them on as few pages as may be.
struct symentry {
    char name[NAME_MAX_LEN + 1]; // NUL-terminated
    int32_t type;                // symARRAY, symVAR, symFUN or symLOCAL
    int32_t ref;
    int32_t size;
    int32_t nlocals;
};
extern symentry symtab[SYMTAB_SIZE];
extern int32_t globalcount;
extern int32_t localcount;   // also the number of the most recent local
extern int32_t nextdataaddr; // machine address of the next global scalar or array

// Every operation that takes a name stops with "identifier too long" past 31 characters.
int findlocal(const char *name);  // symbol index of a local, or 0
int findglobal(const char *name); // symbol index of a global, or 0
int newlocal(const char *name);
int newglobal(const char *name, int type, int32_t ref, int32_t size);
int installlocal(const char *name, int *found);
int installglobal(const char *name, int type, int32_t ref, int32_t size, int *found);
int lookup(const char *name); // local, else global, else a new local
void checktype(int a, int b);
int declglobal(const char *name, int type, int32_t ref, int32_t size);
void declvar(const char *name);
void declarray(const char *name, int32_t n);
int declfun(const char *name, int32_t nparams);
inline int symtype(int i) { return symtab[i].type; }
inline int32_t symref(int i) { return symtab[i].ref; }
inline const char *symname(int i) { return symtab[i].name; }
inline int32_t symsize(int i) { return symtab[i].size; }
inline int32_t symnlocals(int i) { return symtab[i].nlocals; }
inline void setref(int i, int32_t v) { symtab[i].ref = v; }
inline void setnlocals(int i, int32_t v) { symtab[i].nlocals = v; }
// Locals by function, kept only while positions are recorded: as a definition ends, each of
// its locals (parameters first) with the span of its first use (its name in the head for a
// parameter). A later definition of the same function replaces the earlier one's. Every
// local has a name token of its own in the source, and two such tokens need a byte between
// them, so MAX_SOURCE / 2 entries are always enough.
struct localrec {
    char name[NAME_MAX_LEN + 1];
    int32_t num; // local number
    span first;
};
constexpr int LOCALREC_SIZE = 5001; // MAX_SOURCE / 2 + 1: entry 0 unused
extern localrec localrecs[LOCALREC_SIZE];
extern int32_t localreccount;
extern int32_t funlocals[GLOBAL_LIMIT]; // a function's first entry in localrecs (0: none)
// funparams: the number of parameters of a function's definition, which may differ from
// the size its first head gave it.
extern int32_t funparams[GLOBAL_LIMIT];
extern span localfirst[LOCAL_LIMIT]; // the current function's locals, by local number
// savelocals: record the current function f's locals in localrecs, the first nparams of
// them its parameters.
void savelocals(int f, int nparams);

// findbyref: the name of the first global of that kind and ref, or nullptr.
const char *findbyref(int type, int32_t ref);
int32_t mainaddr(); // ref of "main", or 0
