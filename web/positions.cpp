// positions: the positions entry point of the page. `positions SOURCE` prints the token stream
// that the parser receives, one record per token, with its line, its span and whether the
// layout rule inserted it; `positions SOURCE trees` parses the whole source and prints the
// span of every node of every function's tree, in the order the tree dump prints them.
#include <cstring>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "store/store.h"

static void outspan(span s) {
    outdec(s.line);
    outch(',');
    outdec(s.col);
    outch(',');
    outdec(s.endline);
    outch(',');
    outdec(s.endcol);
}

// A node's span, then its children's, as prtree walks it: a parenthesised node is one box
// of the picture (its operator atom names the box), every other atom a box of its own.
static void treespans(int32_t t) {
    if (t == 0) return;
    outch(' ');
    outspan(spanof(t));
    if (isatom(t)) return;
    for (int32_t n = tail(t); n != 0; n = tail(n))
        treespans(head(n));
}

// One line per function symbol, in the order of the tree dump's lines: the spans of its
// boxes, each "LINE,COL,ENDLINE,ENDCOL" after a blank (0,0,0,0 for none). A syntax error
// ends the run with the compiler's own message, as the compile beside it does.
static int trees() {
    positions = 1;
    declglobal("main", symFUN, 0, 0);
    ppush(MARK);
    startlayout();
    program();
    for (int i = 1; i <= globalcount; i++) {
        if (symtype(i) != symFUN) continue;
        treespans(symref(i));
        outch('\n');
    }
    return outflush();
}

// A record is "LINE INSERTED CLASS L,C,EL,EC TEXT\n": "3 1 p 0,0,0,0 {", "3 0 i 3,3,3,7
// count", "4 0 s 4,9,4,12 "hi"". LINE is the line the token ends on (the one the layout rule
// and the error lines go by, so a string over line breaks counts on its last line), the
// span its first and last character (all 0 for an inserted token and the end). CLASS: i
// name, n number, s string, k keyword, p operator or punctuation, e end of input, x a
// character that starts no token (both with no text). A string's text is in double quotes
// and may hold line breaks; it holds no double quote, so its closing one ends it.
int main(int argc, char **argv) {
    if (argc < 2) return 2;
    readsource(argv[1]);
    if (argc > 2 && strcmp(argv[2], "trees") == 0) return trees();
    startlayout();
    for (;;) {
        char cls = tokenclass(tokencode);
        outdec(lineno);
        outch(' ');
        outch(tokeninserted ? '1' : '0');
        outch(' ');
        outch(cls);
        outch(' ');
        outspan({tokline, tokcol, tokendline, tokendcol});
        outch(' ');
        if (cls == 'i' || cls == 'n') outtext(tokentext);
        if (cls == 's') {
            outch('"');
            outtext(tokentext);
            outch('"');
        }
        if (cls == 'k' || cls == 'p') prtoken(tokencode);
        outch('\n');
        // The parser reads no further than the end; an unrecognised character is never
        // consumed, so the stream would repeat it for ever.
        if (tokencode == tkEOF || tokencode == tkOTHER) break;
        nexttoken();
    }
    return outflush();
}
