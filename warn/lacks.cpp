// -W and an error caused by a construct the language does not have: what it lacks and what
// to write instead, in place of the parser's own view of where it stood.
#include <cstdio>
#include <cstring>

#include "lexer/tokens.h"
#include "parser/parser.h"
#include "warn/errtext.h"

static int isnamechar(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The byte of the source at offset p, or 0 past its end.
static int at(int p) { return p >= 0 && p < sourcelen() ? (unsigned char)sourcetext()[p] : 0; }

// The last real token, a name, read before the token the parser stands at (which the layout
// rule may have read past): its span and its text, in name (of TEXT_SIZE bytes).
static span prevname(char *name) {
    int end = spanoffset({prevendline, prevendcol, prevendline, prevendcol}), p = end;
    while (p > 0 && isnamechar(at(p - 1)) && end - p < TEXT_SIZE - 2)
        p--;
    snprintf(name, TEXT_SIZE, "%.*s", end - p + 1, sourcetext() + p);
    return {prevendline, prevendcol - (end - p), prevendline, prevendcol};
}

static int percent(const char *msg) {
    if (tokencode != tkOTHER || tokeninserted || at(spanoffset(tokenspan())) != '%') return 0;
    if (strcmp(msg, "missing tkSEMI") == 0) return 0; // said where the statement should end
    put("there is no remainder operator '%': the remainder of a / b is a - a / b * b");
    diag(dgERROR, tokenspan(), text);
    return 1;
}

// break and continue parse as a name that begins a statement.
static int breakstmt(const char *msg) {
    if (strcmp(msg, "syntax") != 0 || errwhat != synNAMESTMT || prevcode != tkIDEN) return 0;
    char name[TEXT_SIZE];
    span at = prevname(name);
    if (strcmp(name, "break") == 0)
        put("there is no break: a loop ends when its condition is false; make the condition "
            "false in the body, or leave the function with return");
    else if (strcmp(name, "continue") == 0)
        put("there is no continue: put the rest of the body in an if, so that the turn goes on "
            "to the condition");
    else
        return 0;
    diag(dgERROR, at, text);
    return 1;
}

// for (...) parses as a call of a function named for, its first ";" or "=" unexpected.
static int forloop(const char *msg) {
    span open;
    if (strncmp(msg, "missing tk", 10) != 0 || !opengroup(grCALL, "for", &open)) return 0;
    int p = spanoffset(open) - 1;
    while (at(p) == ' ' || at(p) == '\t')
        p--;
    span name = {open.line, open.col - (spanoffset(open) - p) - 2, open.line, 0};
    name.endcol = name.col + 2;
    put("there is no for loop; write a while: the start before it (i = 0), the condition in "
        "it (while (i < 10)) and the step at the end of its body (i = i + 1)");
    diag(dgERROR, name, text);
    return 1;
}

// name[N] alone on a line: an array declared where statements go.
static int localarray(const char *msg) {
    if (strcmp(msg, "missing tkEQ") != 0 || prevcode != tkRBRACKET) return 0;
    span h = here();
    int p = spanoffset({h.line, 1, h.line, 1}), end = p;
    while (at(end) && at(end) != '\n' && at(end) != '\r')
        end++;
    while (at(p) == ' ' || at(p) == '\t')
        p++;
    int start = p;
    while (isnamechar(at(p)))
        p++;
    if (p == start || at(p) != '[') return 0;
    int digits = ++p;
    while (at(p) >= '0' && at(p) <= '9')
        p++;
    if (p == digits || at(p) != ']') return 0;
    int close = p++;
    while (p < end && (at(p) == ' ' || at(p) == '\t'))
        p++;
    if (p != end && !(at(p) == '/' && at(p + 1) == '/')) return 0;
    int col = h.col - (spanoffset(h) - start);
    putf("an array cannot be declared inside a function: declare it at the top level, with "
         "no indent, as in %.*s above the functions, and use it here by its name",
         close - start + 1, sourcetext() + start);
    diag(dgERROR, {h.line, col, h.line, col + close - start}, text);
    return 1;
}

// x += 1, x++: an operator after the name that begins a statement, "=" or itself after it.
static int compound(const char *msg) {
    if (strcmp(msg, "syntax") != 0 || errwhat != synNAMESTMT || tokeninserted || prevcode != tkIDEN)
        return 0;
    if (tokencode != tkPLUS && tokencode != tkMINUS && tokencode != tkSTAR && tokencode != tkSLASH)
        return 0;
    span t = tokenspan();
    int p = spanoffset(t), op = at(p), next = at(p + 1);
    if (next != '=' && !(next == op && (op == '+' || op == '-'))) return 0;
    char name[TEXT_SIZE];
    prevname(name);
    if (next == '=') {
        // The operand is the rest of the line, as far as a comment.
        int from = p + 2, to = from;
        while (at(to) && at(to) != '\n' && at(to) != '\r' && !(at(to) == '/' && at(to + 1) == '/'))
            to++;
        while (at(from) == ' ' || at(from) == '\t')
            from++;
        while (to > from && (at(to - 1) == ' ' || at(to - 1) == '\t'))
            to--;
        int n = to - from > 40 ? 40 : to - from;
        if (n == 0) return 0;
        // An operand of more than a name or a number keeps its meaning in parentheses.
        int simple = 1;
        for (int q = from; q < from + n; q++)
            simple &= isnamechar(at(q));
        putf(simple ? "there is no '%c=': write %s = %s %c %.*s"
                    : "there is no '%c=': write %s = %s %c (%.*s)",
             op, name, name, op, n, sourcetext() + from);
    } else
        putf("there is no '%c%c': write %s = %s %c 1", op, op, name, name, op);
    t.endcol++;
    diag(dgERROR, t, text);
    return 1;
}

// run and syscall are functions only once the program declares them, as any other.
static int service(const char *msg) {
    if (strcmp(msg, "unknown function") != 0) return 0;
    const char *name = spantext(namespan);
    int hassys = findglobal("syscall") != 0;
    if (strcmp(name, "syscall") == 0)
        put("'syscall' is declared by the program: write the head syscall() alone on a line "
            "at the top, above the functions that call it");
    else if (strcmp(name, "run") == 0)
        putf("'run' is declared by the program: write at the top, above the functions that "
             "call it, %srun(a) with the body syscall(%d, a) indented below it",
             hassys ? "" : "the head syscall() and then ", svcSTART);
    else
        return 0;
    diag(dgERROR, namespan, text);
    return 1;
}

// A string that runs to the end of the file takes in the lines below it, and the parser
// stops at it or after it, wherever its end leaves the statement: the string's start is the
// place, and the string is the mistake.
static int unclosed(const char *) {
    span s = unclosedstring();
    if (s.line == 0) return 0;
    put("this string is not closed: it runs to the end of the file, taking in all that follows "
        "it; close it with '\"' where it ends");
    diag(dgERROR, s, text);
    return 2;
}

static int (*const lacks[])(const char *msg) = {
    unclosed, percent, breakstmt, forloop, localarray, compound, service,
};

int lacking(const char *msg) {
    for (auto find : lacks)
        if (int r = find(msg)) return r;
    return 0;
}
