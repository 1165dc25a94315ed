// Diagnostics: the framed error line, the unframed lines, and the parser's two checks.
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "lexer/lexer.h"

FILE *out = stdout;

void fatal(const char *msg) {
    printf("line %d near '%s' : %s\n", lineno, tokentext, msg);
    exit(-1);
}

void failplain(const char *fmt, const char *text) {
    printf(fmt, text);
    exit(-1);
}

void expect(int code, const char *msg) {
    if (tokencode != code) fatal(msg);
}

void checksyntax(int flag) {
    if (!flag) fatal("syntax");
}
