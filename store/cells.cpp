// The cell store, the data area and the tree dump.
#include <iterator>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "store/store.h"

int32_t cells[CELL_STORE];
int32_t nextcell = CELL_FIRST;
unsigned char dataarea[DATA_SIZE];
int32_t datalen;

int32_t newcell(int32_t h, int32_t t) {
    int32_t c = nextcell;
    nextcell += 2;
    if (nextcell >= CELL_LIMIT) fatal("out of memory cell");
    cells[c] = h;
    cells[c + 1] = t;
    return c;
}

span cellspan[CELL_STORE / 2];

void setspan(int32_t c, int line, int col, int endline, int endcol) {
    if (!positions || c < CELL_FIRST) return;
    cellspan[c >> 1] = {line, col, endline, endcol};
}

void spanto(int32_t c, int line, int col) { setspan(c, line, col, prevendline, prevendcol); }

int32_t mkseq(int32_t list) {
    if (list == 0) return 0;
    if (tail(list) == 0) return head(list);
    return cons(mkatom(tagOP, tkDO), list);
}

// Names of the token codes tkSTAR..tkADDR, one per code in code order.
static const char *tokname[] = {
    "*",   "/",    "-",     "+",                               // 50..53
    "=",   "==",   "&",     "&&",     "|",     "||", "!",      // 54..60
    "!=",  "<",    "<=",    ">",      ">=",                    // 61..65
    ",",   ";",    "(",     ")",      "[",     "]",  "{", "}", // 66..73
    "if",  "else", "while", "return", "print",                 // 74..78
    "fun", "call", "do",    "vec",                             // 79..82
    "-",   "!",    "*",     "&", // 83..86: tkNEG, tkNOT, tkDEREF, tkADDR
};
static_assert(std::size(tokname) == TK_LAST - TK_FIRSTNAMED + 1);

// tokenname: the name of a token code; "unknown token" outside the table.
static const char *tokenname(int32_t c) {
    if (c < TK_FIRSTNAMED || c > TK_LAST) fatal("unknown token");
    return tokname[c - TK_FIRSTNAMED];
}

void prtoken(int32_t c) { outtext(tokenname(c)); }

// An atom and its blank: room is made once for all but a string, which can be long. A
// token name or symbol name is at most 31 characters, a number 11.
constexpr int ATOM_ROOM = 40;

static void pratom(int32_t a) {
    int32_t v = tail(a);
    int tag = head(a);
    if (tag == tagSTR) {
        outch('"');
        outtext((const char *)dataarea + v);
        outch('"');
        outch(' ');
        return;
    }
    if (outlen + ATOM_ROOM > OUTBUF_SIZE) outflush();
    char *o = outbuf + outlen;
    switch (tag) {
    case tagOP: o = puttext(o, tokenname(v)); break;
    case tagNUM: o = putdec(o, v); break;
    case tagGVAR: o = puttext(o, symname(v)); break;
    case tagLVAR:
        *o++ = '#';
        o = putdec(o, v);
        break;
    }
    *o++ = ' ';
    outlen = (int)(o - outbuf);
}

void prtree(int32_t t) {
    if (t == 0) return;
    if (isatom(t)) {
        pratom(t);
        return;
    }
    outch('(');
    for (int32_t n = t; n != 0; n = tail(n))
        prtree(head(n));
    outch(')');
}

void printtrees() {
    for (int i = 1; i <= globalcount; i++) {
        if (symtype(i) != symFUN) continue;
        prtree(symref(i));
        outch('\n');
    }
}
