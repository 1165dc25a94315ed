// tokdump: prints the token stream that the layout rule delivers to the parser for a source
// file, one line of tokens; names and numbers by their text, strings in quotes.
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "store/store.h"

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    readsource(argv[1]);
    startlayout();
    for (int n = 0;; n++) {
        if (n > 0) outch(' ');
        switch (tokencode) {
        case tkIDEN:
        case tkNUMBER: outtext(tokentext); break;
        case tkSTRING:
            outch('"');
            outtext(tokentext);
            outch('"');
            break;
        case tkEOF: outtext("tkEOF"); break;
        case tkOTHER: outtext("tkOTHER"); break;
        default: prtoken(tokencode);
        }
        // An empty source starts at tkEOF, and the layout rule still ends its (empty) last
        // statement before the real end. An unrecognised character is never consumed, so
        // the stream would repeat it for ever.
        if (tokencode == tkEOF && n > 0) break;
        if (tokencode == tkOTHER) {
            outtext(" (repeats)\n");
            return outflush();
        }
        nexttoken();
    }
    // Once reached, the end repeats for every further request.
    for (int i = 0; i < 3; i++) {
        nexttoken();
        if (tokencode != tkEOF) outtext(" (no tkEOF after tkEOF)");
    }
    outch('\n');
    return outflush();
}
