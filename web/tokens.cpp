// tokens: the layout pane's entry point. Prints the token stream that the parser receives
// for a source file, one record per token, with its line and whether the layout rule
// inserted it.
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "store/store.h"

// A record is "LINE INSERTED CLASS TEXT\n": "3 1 p {", "3 0 i count", "4 0 s "hi"". CLASS:
// i name, n number, s string, k keyword, p operator or punctuation, e end of input, x a
// character that starts no token (both with no text). A string's text is in double quotes
// and may hold line breaks; it holds no double quote, so its closing one ends it.
int main(int argc, char **argv) {
    if (argc < 2) return 2;
    readsource(argv[1]);
    startlayout();
    for (;;) {
        char cls = tokencode >= tkIF && tokencode <= tkPRINT ? 'k' : 'p';
        switch (tokencode) {
        case tkIDEN: cls = 'i'; break;
        case tkNUMBER: cls = 'n'; break;
        case tkSTRING: cls = 's'; break;
        case tkEOF: cls = 'e'; break;
        case tkOTHER: cls = 'x'; break;
        }
        // The scanner's lineno, the line a token ends on: the one the layout rule and
        // the error lines go by, so a string over line breaks counts on its last line.
        outdec(lineno);
        outch(' ');
        outch(tokeninserted ? '1' : '0');
        outch(' ');
        outch(cls);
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
