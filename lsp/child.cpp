// The part of a language server's compile that runs in a process of its own, in the scratch
// folder that holds the source: the compile as `compile NAME -g -W` runs it, or the token
// stream the parser receives, written to "tok". The native server forks into it; the one
// for the editor's runtime runs it as a program (main below).
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "lsp/lsp.h"

namespace lsp {

// The token stream as the parser receives it, written to "tok" one record a token: the
// fields on a line, then the text's bytes and a line break (a string's text may hold
// line breaks, so its length goes first). An error of the layout rule ends the stream, and
// the run: exit writes out what came before it.
static int writetokens(const char *name) {
    FILE *f = fopen("tok", "w");
    if (!f) return 127;
    readsource(name);
    startlayout();
    for (;;) {
        char cls = tokenclass(tokencode);
        const char *text = cls == 'i' || cls == 'n' || cls == 's' ? tokentext : "";
        fprintf(f, "%c %d %d %d %d %d %d %d %zu\n", cls, tokencode, tokeninserted, lineno, tokline,
                tokcol, tokendline, tokendcol, strlen(text));
        fputs(text, f);
        fputc('\n', f);
        if (tokencode == tkEOF || tokencode == tkOTHER) break;
        nexttoken();
    }
    fclose(f);
    return 0;
}

int childpart(const char *mode, const char *name) {
    if (strcmp(mode, "tokens") == 0) return writetokens(name);
    char arg0[] = "compile", g[] = "-g", w[] = "-W";
    char *argv[] = {arg0, const_cast<char *>(name), g, w, nullptr};
    return runcompiler(4, argv);
}

} // namespace lsp

#ifdef LSP_CHILD_MAIN
int main(int argc, char **argv) {
    if (argc != 3) return 2;
    return lsp::childpart(argv[1], argv[2]);
}
#endif
