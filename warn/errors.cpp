// -W and an error: the error once more, on standard error, at the place of the mistake and in
// plain words, each of the compiler's messages reworded by a row of a table. The error line
// on standard output has been printed already and stays as it is.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "warn/errtext.h"

// Rewords the message the compiler stops on as one plain sentence, gathered piece by piece in a
// shared buffer, and hands it with a span to the diagnostics, which copy it. The three entry
// functions each start the buffer afresh, choose a case by comparing message text, and end by
// printing what is queued. Until the parse is done the wording comes from the parser's current and
// previous token and from the stack of open groups, which has to be kept up to date while parsing
// goes on. Afterwards it comes from the span the code was being made for.
int errwhat;
// Once this is nonzero, errordiag sends its message to codeerror and leaves out checklayout and
// noteunclosed, since the token state no longer tells where the mistake is.
int parsedone;

char text[1024];
int tlen;

void put(const char *s) { putf("%s", s); }
void putname(const char *s) { putf("'%.40s%s'", s, strlen(s) > 40 ? "..." : ""); }
void putf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text + tlen, sizeof text - tlen, fmt, ap);
    va_end(ap);
    if (n > 0) tlen += n;
    if (tlen > (int)sizeof text - 1) tlen = (int)sizeof text - 1;
}

void ownfailed(const char *msg) {
    put("the compiler's own check failed: ");
    put(msg);
    diag(dgERROR, here(), text);
}

// ---- Names

static int findname(int first, int last, const char *name) {
    // Both ends are included, and a range whose last is below its first is simply empty. The first
    // match wins.
    for (int i = first; i <= last; i++)
        if (strcmp(symname(i), name) == 0) return i;
    // Zero can mean "not found" because the callers begin their ranges at 1 or higher.
    return 0;
}

// The line below the current one where a function of this name is defined: a line that
// begins, at the first line's column, with the name and "(".
static int definedbelow(const char *name) {
    const char *src = sourcetext();
    int len = sourcelen(), n = (int)strlen(name);
    // base is the column where the first line that is neither blank nor a comment begins, and 0
    // until that line is met. Columns count bytes from 1, a tab being one.
    int base = 0, line = 1, col = 0, first = 1;
    for (int p = 0; p < len; p++) {
        if (src[p] == '\n') {
            line++;
            first = 1;
            col = 0;
            continue;
        }
        col++;
        // Only the first character of a line that is not a blank is examined; the rest of the line
        // is passed over.
        if (!first || src[p] == ' ' || src[p] == '\t' || src[p] == '\r') continue;
        first = 0;
        // A comment line may stand at any column, so it must not set base.
        if (src[p] == '/' && p + 1 < len && src[p + 1] == '/') continue;
        if (base == 0) base = col;
        // Lines up to the last real token are skipped, as only a later definition explains the
        // error. The check on p + n keeps the comparison within the source.
        if (col != base || line <= prevendline || p + n > len) continue;
        if (strncmp(src + p, name, n) != 0) continue;
        int q = p + n;
        // The name has to end here: looking for "sum" must not stop at "summary(".
        if (q < len && ((src[q] >= 'a' && src[q] <= 'z') || (src[q] >= 'A' && src[q] <= 'Z') ||
                        (src[q] >= '0' && src[q] <= '9') || src[q] == '_'))
            continue;
        while (q < len && (src[q] == ' ' || src[q] == '\t'))
            q++;
        if (q < len && src[q] == '(') return line;
    }
    return 0;
}

static void unknownfunction(const char *) {
    char name[TEXT_SIZE];
    snprintf(name, sizeof name, "%s", spantext(namespan));
    int l = findname(LOCAL_BASE + 1, LOCAL_BASE + localcount, name);
    int g = findname(1, globalcount, name);
    int below = definedbelow(name);
    putname(name);
    // A name never seen before became a local when it was looked up.
    int fresh = l != 0 && l == LOCAL_BASE + localcount && localfirst[localcount].line == 0;
    if (l && !fresh) {
        put(" is a local variable here, not a function");
    } else if (g && symtype(g) != symFUN) {
        put(" is a global variable, not a function");
    } else if (below) {
        putf(" is defined further down, at line %d: a function can be called once "
             "its definition has begun; put its head alone on a line above",
             below);
    } else {
        put(" is no function declared so far");
        nearstart(name);
        for (int s = 1; s <= globalcount; s++)
            if (symtype(s) == symFUN) nearto(symname(s));
        if (const char *near = nearbest()) {
            put("; did you mean ");
            putname(near);
            put("?");
        }
    }
    diag(dgERROR, namespan, text);
}

static void notvariable(const char *) {
    putname(spantext(namespan));
    put(" is a function: here a variable is needed (a call has parentheses, as in f())");
    diag(dgERROR, namespan, text);
}

static void redeclared(const char *msg) {
    char name[TEXT_SIZE];
    snprintf(name, sizeof name, "%s", spantext(namespan));
    int g = findname(1, globalcount, name);
    int again = strcmp(msg, "redefine global name") == 0; // the name is declared again
    putname(name);
    if (g && symtype(g) == symFUN)
        put(again ? " is a function already: a global cannot have its name"
                  : " is declared twice as a function with the same name");
    else
        put(again ? " is declared a second time"
                  : " is a global variable already: a function cannot have its name");
    diag(dgERROR, namespan, text);
    span first = g ? firstdeclared(g) : span{};
    if (first.line) diag(dgNOTE, first, "the first declaration");
}

static void duplicateparam(const char *) {
    putname(tokentext);
    put(" is a parameter twice in this head");
    diag(dgERROR, tokenspan(), text);
}

static void toolong(const char *) {
    span at = tokencode == tkIDEN && !tokeninserted && strlen(tokentext) > NAME_MAX_LEN
                  ? tokenspan()
                  : namespan;
    putf("this name is longer than %d characters, the most a name may have", NAME_MAX_LEN);
    diag(dgERROR, at, text);
}

static void toolarge(const char *) {
    putf("this number is larger than %d, the largest there is", INT32_MAX);
    diag(dgERROR, tokenspan(), text);
}

// ---- After the parse: the construct the code was being made for

static span codeplace() { return curspan.line ? curspan : here(); }

static void outofrange(const char *) {
    span at = codeplace();
    putf("this value does not fit in an instruction, which holds %d to %d", WORD_ARG_MIN,
         WORD_ARG_MAX);
    const char *src = sourcetext();
    if (at.line && at.line == at.endline && src[spanoffset(at)] >= '0' &&
        src[spanoffset(at)] <= '9')
        putf("; make a larger number from smaller ones, as in %d * 2", (WORD_ARG_MAX + 1) / 2);
    diag(dgERROR, at, text);
}

static void codefull(const char *) {
    putf("the program's code grows past %d words here, all the code there is room for",
         CODE_SIZE - CODE_START);
    diag(dgERROR, codeplace(), text);
}

static void servicenumber(const char *) {
    put("the first argument of syscall is the number of the service, written as a number, as in "
        "syscall(2, 65)");
    diag(dgERROR, codeplace(), text);
}

static void undefinedfunction(const char *msg) {
    putname(msg + strlen("undefined function "));
    put(" is called but never defined: it has a head and no body");
    diag(dgERROR, codeplace(), text);
}

static void codeowncheck(const char *msg) {
    put("the compiler's own check failed: ");
    put(msg);
    diag(dgERROR, codeplace(), text);
}

// ---- The tables

// A message of the compiler, the start of it for a message that goes on with a name, and
// what says it in plain words.
struct reword {
    const char *msg;
    int prefix; // msg is the start of the message
    void (*say)(const char *msg);
};

static const reword parsewords[] = {
    {"missing tkRPAREN", 0, closeparen},
    {"missing tkRBRACKET", 0, closebracket},
    {"syntax", 0, syntax},
    {"missing tkSEMI", 0, missingsemi},
    {"missing tkLPAREN", 0, missinglparen},
    {"missing tkRBRACE", 0, nostatement},
    {"missing tkEQ", 0, missingeq},
    {"missing tkIDEN", 0, missingname},
    {"missing tkNUMBER", 0, missingsize},
    {"unknown function", 0, unknownfunction},
    {"dovar: expect variable", 0, notvariable},
    {"redefine global name", 0, redeclared},
    {"identifier type mismatch", 0, redeclared},
    {"duplicate formal parameters", 0, duplicateparam},
    {"identifier too long", 0, toolong},
    {"number too large", 0, toolarge},
};

static const reword codewords[] = {
    {"argument out of range", 0, outofrange},
    {"code buffer full", 0, codefull},
    {"genex: expect number", 0, servicenumber},
    {"undefined function ", 1, undefinedfunction},
};

// The limits of the compiler's tables: what filled, how much it holds, and where to point.
struct limit {
    const char *msg;
    const char *plain; // with the limit for %d, when it has a number
    int n;
    int atname; // at the name just declared, not where the parser stands
};
static const limit limits[] = {
    {"out of data area", "the strings need more than %d bytes together", DATA_SIZE, 0},
    {"out of memory cell", "the program's trees need more than %d cells", CELL_COUNT, 0},
    {"global symbol table full", "more than %d globals besides main", GLOBAL_LIMIT - 2, 0},
    {"local symbol table full", "more than %d parameters and locals in this function",
     LOCAL_LIMIT - 1, 0},
    {"global data overflows string area",
     "the global variables and arrays need more than %d words together", DATA_BASE - DATA_GLOBALS,
     1},
    {"indentation too deep", "more than %d levels of indentation", INDENT_SIZE - 2, 0},
    {"parser stack overflow", "the program is nested too deeply", 0, 0},
    {"operator stack overflow", "this expression is nested too deeply", 0, 0},
    {"string stack overflow", "too many calls and elements open inside one another", 0, 0},
};

template <int N> static const reword *findword(const reword (&table)[N], const char *msg) {
    for (const reword &r : table)
        if (r.prefix ? strncmp(msg, r.msg, strlen(r.msg)) == 0 : strcmp(msg, r.msg) == 0) return &r;
    return nullptr;
}

static void parseerror(const char *msg) {
    if (int r = lacking(msg)) {
        unclosedsaid = r == 2;
        return;
    }
    if (const reword *r = findword(parsewords, msg)) return r->say(msg);
    for (const limit &l : limits)
        if (strcmp(msg, l.msg) == 0) {
            putf(l.plain, l.n);
            put(", more than the compiler can hold");
            diag(dgERROR, l.atname ? namespan : here(), text);
            return;
        }
    ownfailed(msg);
}

void errordiag(const char *msg) {
    tlen = 0;
    text[0] = 0;
    aftererror(aeWARN);
    if (parsedone) {
        const reword *r = findword(codewords, msg);
        (r ? r->say : codeowncheck)(msg);
    } else {
        parseerror(msg);
    }
    aftererror(aeNOTE);
    printdiags(sourcepath);
}

void consoleerror() {
    tlen = 0;
    put("standard output cannot be written: ");
    // errno must still hold the cause of the failed write on entry; if it is 0, a general
    // input/output error is named.
    put(strerror(errno ? errno : EIO));
    diag(dgERROR, span{}, text);
    printdiags(sourcepath);
}

// ---- The lines that stand without a frame: a file that cannot be read or written names the
// path given, the others the source.

static void cannotread(const char *, const char *path) {
    put("cannot read this file: ");
    put(strerror(errno ? errno : ENOENT));
    diag(dgERROR, span{}, text);
    printdiags(path);
}

static void cannotwrite(const char *fmt, const char *path) {
    put(fmt[7] == 'c' ? "cannot create the object file: " : "cannot write the object file: ");
    put(strerror(errno ? errno : EIO));
    diag(dgERROR, span{}, text);
    printdiags(path);
}

static void sourcetoolong(const char *, const char *) {
    putf("this file is longer than %d bytes, the most a source may have", MAX_SOURCE);
    diag(dgERROR, span{}, text);
    printdiags(sourcepath);
}

// The scanner's two: the token it stands at, and what the layout rule and the string had
// found by then.
static void scanned() {
    diag(dgERROR, {scanline, tokencol, scanendline, scanendcol}, text);
    aftererror(aeWARN);
    aftererror(aeNOTE);
    printdiags(sourcepath);
}

static void emptystring(const char *, const char *) {
    put(scanendcol > tokencol || scanendline > scanline
            ? "an empty string: a string holds at least one character"
            : "a '\"' at the very end of the file begins a string with no characters");
    scanned();
}

static void longtoken(const char *, const char *) {
    putf("this is %d characters or more; a name, a number or a string may have %d", TEXT_SIZE,
         TEXT_SIZE - 1);
    scanned();
}

struct plainline {
    const char *start; // how the line begins
    void (*say)(const char *fmt, const char *arg);
};
static const plainline plainlines[] = {
    {"cannot open", cannotread},   {"cannot create", cannotwrite},
    {"cannot write", cannotwrite}, {"source too long", sourcetoolong},
    {"lex error", emptystring},    {"error token too long", longtoken},
};

void errorplain(const char *fmt, const char *arg) {
    tlen = 0;
    text[0] = 0;
    for (const plainline &l : plainlines)
        if (strncmp(fmt, l.start, strlen(l.start)) == 0) return l.say(fmt, arg);
    putf("the compiler's own check failed: %.*s", (int)strcspn(fmt, "\n"), fmt);
    diag(dgERROR, span{}, text);
    printdiags(sourcepath);
}
