// tokdump: prints the token stream that the layout rule delivers to the parser for a source
// file, one line of tokens; names and numbers by their text, strings in quotes.
#include <cstdio>

#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "store/store.h"

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    readsource(argv[1]);
    startlayout();
    for (int n = 0;; n++) {
        if (n > 0) putchar(' ');
        switch (tokencode) {
        case tkIDEN:
        case tkNUMBER: fputs(tokentext, stdout); break;
        case tkSTRING: printf("\"%s\"", tokentext); break;
        case tkEOF: fputs("tkEOF", stdout); break;
        case tkOTHER: fputs("tkOTHER", stdout); break;
        default: prtoken(tokencode);
        }
        // An empty source starts at tkEOF, and the layout rule still ends its (empty) last
        // statement before the real end. An unrecognised character is never consumed, so
        // the stream would repeat it for ever.
        if (tokencode == tkEOF && n > 0) break;
        if (tokencode == tkOTHER) {
            fputs(" (repeats)\n", stdout);
            return 0;
        }
        nexttoken();
    }
    // Once reached, the end repeats for every further request.
    for (int i = 0; i < 3; i++) {
        nexttoken();
        if (tokencode != tkEOF) fputs(" (no tkEOF after tkEOF)", stdout);
    }
    putchar('\n');
    return 0;
}
