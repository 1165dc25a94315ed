// -W and an error: the error once more, on standard error, at the place of the mistake and in
// plain words. The error line on standard output has been printed already and stays as it is.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "warn/warn.h"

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

// The groups in parentheses or brackets still open, innermost last, so that a missing ")"
// or "]" names the group and shows where it began. Each needs a stack entry of the parser's
// own, so the parser's limits come first.
struct grouprec {
    // A gr... code, also used as the index into groupwhat, so the codes and that table must keep
    // the same order.
    int kind;
    span open;                   // the "(" or "["
    char name[NAME_MAX_LEN + 1]; // the function or array it belongs to, cut to fit
};
// Slot 0 stays unused, so ngroups is both the count and the index of the innermost group, and 0
// means that none is open.
static grouprec groups[PSTACK_SIZE]; // 1..ngroups
static int ngroups;
// missingsemi needs this to tell the ")" that ends a call from one that ends a plain parenthesis,
// as the token code is the same for both.
static int lastclosed; // the kind of the group closed last

// To be called while the bracket is the current token and tokentext still holds the name before
// it, because the span and the name are both taken at this moment.
void groupopen(int kind) {
    if (ngroups + 1 >= PSTACK_SIZE) return;
    grouprec &g = groups[++ngroups];
    g.kind = kind;
    g.open = tokenspan();
    snprintf(g.name, sizeof g.name, "%.*s", NAME_MAX_LEN, tokentext);
}

// The record is read before the count drops. With nothing open, both the stack and lastclosed stay
// as they are.
void groupclose() {
    if (ngroups > 0) lastclosed = groups[ngroups--].kind;
}

// Holds one message at a time. diagpoint copies it, so the buffer may be used again as soon as
// diag returns.
static char text[1024];
static int tlen;

// Appends at tlen, over the closing zero of the piece before. Setting tlen to 0 is therefore
// enough to begin a new message.
static void put(const char *s) { tlen += snprintf(text + tlen, sizeof text - tlen, "%s", s); }
// Quotes a name and keeps it short: one of 43 characters shows its first 40 and then "...", while
// one of exactly 40 is shown whole.
static void putname(const char *s) {
    tlen += snprintf(text + tlen, sizeof text - tlen, "'%.40s%s'", s, strlen(s) > 40 ? "..." : "");
}

// The names of the tokens as a learner reads them, for every code the scanner makes.
static const char *tokenword(int code) {
    // Names, numbers and unknown characters end in the default; putfound words those itself from
    // the text of the token.
    switch (code) {
    case tkSTAR: return "'*'";
    case tkSLASH: return "'/'";
    case tkMINUS: return "'-'";
    case tkPLUS: return "'+'";
    case tkEQ: return "'='";
    case tkEQEQ: return "'=='";
    case tkAMP: return "'&'";
    case tkANDAND: return "'&&'";
    case tkBAR: return "'|'";
    case tkOROR: return "'||'";
    case tkBANG: return "'!'";
    case tkNE: return "'!='";
    case tkLT: return "'<'";
    case tkLE: return "'<='";
    case tkGT: return "'>'";
    case tkGE: return "'>='";
    case tkCOMMA: return "','";
    case tkSEMI: return "';'";
    case tkLPAREN: return "'('";
    case tkRPAREN: return "')'";
    case tkLBRACKET: return "'['";
    case tkRBRACKET: return "']'";
    case tkLBRACE: return "'{'";
    case tkRBRACE: return "'}'";
    case tkIF: return "'if'";
    case tkELSE: return "'else'";
    case tkWHILE: return "'while'";
    case tkRETURN: return "'return'";
    case tkPRINT: return "'print'";
    case tkSTRING: return "a string";
    case tkEOF: return "the end of the file";
    default: return "a token";
    }
}

// The current token: the layout rule's own tokens by what they stand for. Once the scanner
// has met the end of input (no span for its last token), an inserted token is the end.
static int atend() { return tokencode == tkEOF || (tokeninserted && scanline == 0); }

static void putfound() {
    // The order of the tests matters. An inserted token at the end of input would otherwise read
    // as "a new line", and an inserted brace has the same code as a written one, so tokeninserted
    // is asked before the code is.
    if (atend())
        put("the end of the file");
    else if (tokeninserted)
        put(tokencode == tkLBRACE ? "a line indented further" : "a new line");
    else if (tokencode == tkIDEN)
        putname(tokentext);
    else if (tokencode == tkNUMBER)
        tlen += snprintf(text + tlen, sizeof text - tlen, "the number %.20s", tokentext);
    else if (tokencode == tkOTHER) {
        // Read from the source as an unsigned byte, so that a byte above 127 gives a positive
        // number: 0xC3 is reported as "the byte 195", not as a negative value.
        int c = (unsigned char)sourcetext()[spanoffset(tokenspan())];
        if (c > ' ' && c < 127)
            tlen += snprintf(text + tlen, sizeof text - tlen, "the character '%c'", c);
        else
            tlen += snprintf(text + tlen, sizeof text - tlen, "the byte %d", c);
    } else
        put(tokenword(tokencode));
}

// Where the parser stands: the current token, or for one the layout rule inserted (which
// stands for the end of a line), just after the last real token, where the line ended.
static span here() {
    if (!tokeninserted && tokencode != tkEOF && tokline) return tokenspan();
    // No real token has been read yet, so there is no line end to point after and the start of the
    // file is used.
    if (prevendline == 0) return {1, 1, 1, 1};
    return {prevendline, prevendcol + 1, prevendline, prevendcol + 1};
}

static int isbinop(int code) {
    // Relies on the token codes from tkSTAR to tkGE being numbered in one run. A code added inside
    // that run counts as a binary operator unless it is excluded here as well.
    return (code >= tkSTAR && code <= tkGE) && code != tkEQ && code != tkAMP && code != tkBAR &&
           code != tkBANG;
}

static int isvalue(int code) {
    // The tokens taken as the start of a value. Prefix operators are left out, because '-' or '*'
    // after a value reads as a binary operator and not as a second value.
    return code == tkIDEN || code == tkNUMBER || code == tkSTRING || code == tkLPAREN;
}

// ---- Each message of the parser, in plain words

static const char *const groupwhat[] = {
    "",                                     // grNONE
    "after the parameters of ",             // grHEAD
    "after the condition of this if",       // grIF
    "after the condition of this while",    // grWHILE
    "after the arguments of this call to ", // grCALL
    "after the items of this print",        // grPRINT
    "to close this parenthesis",            // grPAREN
    "after the index of ",                  // grINDEX
    "after the size of ",                   // grSIZE
};

static void unclosedgroup(char close) {
    // The caller has checked that ngroups is above 0; the innermost group is the one whose closing
    // bracket was expected.
    const grouprec &g = groups[ngroups];
    tlen += snprintf(text + tlen, sizeof text - tlen, "missing '%c' %s", close, groupwhat[g.kind]);
    // The phrases of these four kinds end in "of" or "to" and need the name after them; the others
    // are complete.
    if (g.kind == grHEAD || g.kind == grCALL || g.kind == grINDEX || g.kind == grSIZE)
        putname(g.name);
    // For f(1 at the end of a line the text so far is "missing ')' after the arguments of this
    // call to 'f'", and putfound adds "a new line".
    put(", found ");
    putfound();
    // Two values side by side: the comma between them is what is missing.
    if ((g.kind == grCALL || g.kind == grPRINT || g.kind == grHEAD) && !tokeninserted &&
        isvalue(tokencode) && prevcode != tkLPAREN && prevcode != tkCOMMA)
        put(g.kind == grHEAD   ? "; parameters are separated by commas"
            : g.kind == grCALL ? "; arguments are separated by commas"
                               : "; items are separated by commas");
    // Catches print("n" + 1), where the string has already ended its item and the operator cannot
    // join it to the number.
    if (g.kind == grPRINT && prevcode == tkSTRING && isbinop(tokencode))
        put("; a string item stands alone: give the rest as an item of its own, after a comma");
    // Two places are reported: the position is where the bracket is missing, while the carets run
    // from the opening bracket to the end of the last real token. That is why diagpoint is called
    // here and not diag.
    span at = here(), s = g.open;
    s.endline = prevendline;
    s.endcol = prevendcol;
    // If the last real token ends before the opening bracket, the span would run backwards: with
    // the bracket at 2:5 and that end at 2:4, it shrinks to the bracket alone.
    if (s.endline < s.line || (s.endline == s.line && s.endcol < s.col)) s = g.open;
    diagpoint(dgERROR, at, s, text);
}

// What could not go on, and how it is written, by syn... code.
static const char *const synwhat[][2] = {
    {"", ""}, // synNONE
    {"a name at the top level begins a declaration",
     "a global (n), an array (v[10]) or a function (f(a, b)) with its body below"}, // synDECL
    {"an array's declaration ends after its ']'", ""},                              // synARRAYEND
    {"the body of this function is missing", "its statements go on the lines below the head, "
                                             "indented"}, // synFUNBODY
    {"a statement that begins with a name goes on with '=', '(' or '['",
     "an assignment (x = 1), a call (f(x)) or an element (a[i] = 1)"}, // synNAMESTMT
    {"the body of this if is missing", "its statements go on the lines below, indented"},
    {"the body of this else is missing", "its statements go on the lines below, indented"},
    {"the body of this while is missing", "its statements go on the lines below, indented"},
    {"the condition is missing", ""},                                               // synCOND
    {"return is followed by a value or by the end of the statement", ""},           // synRETURN
    {"print needs at least one item, a string or a value", ""},                     // synPRINT
    {"an item is missing after ','", ""},                                           // synPRINTITEM
    {"a value is missing after '='", ""},                                           // synVALUE
    {"the index is missing", ""},                                                   // synINDEX
    {"a value is missing inside the parentheses", ""},                              // synPAREN
    {"", "a prefix operator takes a name, a number or a parenthesis, as in -(-x)"}, // synOPERAND
    {"only declarations stand at the top level", "a global, an array or a function"}, // synTOP
};

// expected: "WHAT, found TOKEN; HINT" at the parser's place.
static void expected(const char *what, const char *hint) {
    // Appends to whatever text is there, so a caller may put the beginning of the sentence first
    // and pass an empty string here, as syntax does.
    put(what);
    put(", found ");
    putfound();
    // A null hint and an empty one both leave the sentence without a "; " part.
    if (hint && *hint) {
        put("; ");
        put(hint);
    }
    diag(dgERROR, here(), text);
}

static void syntax() {
    // An inserted closing brace at the top level comes from a line further left than the first
    // one.
    if (errwhat == synTOP && tokencode == tkRBRACE && tokeninserted) {
        put("this line is indented less than the first line of the file");
        // The scanner's own position is used because here() would give the end of the line before
        // for an inserted token, and the mistake is in the new line.
        diag(dgERROR, {scanline, tokencol, scanendline, scanendcol}, text);
        return;
    }
    // Handled apart because the sentence names the operator before the gap, which a fixed table
    // entry cannot do.
    if (errwhat == synOPERAND) {
        put("a value is missing after ");
        put(tokenword(prevcode));
        // The hint is given only when a written prefix operator stands where the operand should.
        // In 1 + -2 the previous token is '+' and the current one '-', so it appears; at the end
        // of a line it does not.
        int prefix = !tokeninserted && (tokencode == tkMINUS || tokencode == tkBANG ||
                                        tokencode == tkSTAR || tokencode == tkAMP);
        expected("", prefix ? synwhat[synOPERAND][1] : "");
        return;
    }
    // errwhat is the row number, so the rows of synwhat must stay in the order of the syn...
    // codes.
    expected(synwhat[errwhat][0], synwhat[errwhat][1]);
}

// The statement ends where it does not, by what follows.
static void missingsemi() {
    put("the statement should end here, but ");
    putfound();
    put(" follows");
    // At most one hint is added, the first that fits; with none the sentence is complete as it
    // stands. lastclosed is looked at only after a ")", since otherwise it may tell of a group
    // closed long before.
    if (tokeninserted && tokencode == tkLBRACE)
        put(": a statement cannot go on over a line indented further; write it on one line");
    else if (tokencode == tkAMP)
        put(": a single '&' takes an address; 'and' is '&&'");
    else if (tokencode == tkBAR)
        put(": 'or' is '||'");
    else if (tokencode == tkEQ)
        put(": an assignment cannot stand inside an expression; to compare, write '=='");
    else if (tokencode == tkBANG)
        put(": '!' stands before a value; 'not equal' is '!='");
    else if (tokencode == tkLBRACKET && prevcode == tkRBRACKET)
        put(": an element takes one index");
    else if (prevcode == tkRPAREN && lastclosed == grCALL && isbinop(tokencode))
        put(": a call that stands as a statement is not part of an expression; to use its "
            "value, assign it, as in x = f(...) + 1");
    else if (isvalue(tokencode))
        put(": is an operator missing between the two?");
    else if (tokencode == tkOTHER && sourcetext()[spanoffset(tokenspan())] == '%')
        put(": there is no '%'; the remainder of a / b is a - a / b * b");
    // For an inserted token this is the place just after the last real token, so the carets stand
    // on the line that was cut short.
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

static void unknownfunction() {
    char name[TEXT_SIZE];
    // spantext returns a static buffer that its next call overwrites, so the name is copied.
    // nearstart keeps the pointer it is given, so the copy must also last through the search
    // below.
    snprintf(name, sizeof name, "%s", spantext(namespan));
    // Locals are numbered from LOCAL_BASE + 1 and globals from 1, so the two searches cannot give
    // the same symbol.
    int l = findname(LOCAL_BASE + 1, LOCAL_BASE + localcount, name);
    int g = findname(1, globalcount, name);
    int below = definedbelow(name);
    putname(name);
    // A name never seen before became a local when it was looked up.
    int fresh = l != 0 && l == LOCAL_BASE + localcount && localfirst[localcount].line == 0;
    // The first test that holds decides the wording. Without the check on fresh, a misspelt
    // function would be called a local variable merely because the lookup had just entered it.
    if (l && !fresh) {
        put(" is a local variable here, not a function");
    } else if (g && symtype(g) != symFUN) {
        put(" is a global variable, not a function");
    } else if (below) {
        tlen += snprintf(text + tlen, sizeof text - tlen,
                         " is defined further down, at line %d: a function can be called once "
                         "its definition has begun; put its head alone on a line above",
                         below);
    } else {
        put(" is no function declared so far");
        nearstart(name);
        // Only functions are offered, so that the suggestion can be called. For "coutn" the name
        // "count" is one swap away and within the limit of two for five characters.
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

// ---- After the parse: the construct the code was being made for

static void codeerror(const char *msg) {
    // When no construct is recorded, the line is 0 and the parser's place serves instead.
    span at = curspan.line ? curspan : here();
    if (strcmp(msg, "argument out of range") == 0) {
        put("this value does not fit in an instruction, which holds -8388608 to 8388607");
        const char *src = sourcetext();
        // The advice on splitting a number is added only if the span lies on one line and begins
        // with a digit. Its example, 4194304 * 2, makes 8388608, one more than the largest value
        // allowed.
        if (at.line && at.line == at.endline && src[spanoffset(at)] >= '0' &&
            src[spanoffset(at)] <= '9')
            put("; make a larger number from smaller ones, as in 4194304 * 2");
    } else if (strcmp(msg, "code buffer full") == 0) {
        put("the program's code grows past 4997 words here, all the code there is room for");
    } else if (strcmp(msg, "genex: expect number") == 0) {
        put("the first argument of syscall is the number of the service, written as a number, "
            "as in syscall(2, 65)");
    } else if (strncmp(msg, "undefined function ", 19) == 0) {
        // The prefix compared above is 19 characters long, so the function's name starts at msg +
        // 19.
        putname(msg + 19);
        put(" is called but never defined: it has a head and no body");
    } else {
        // A message with no wording of its own is passed on as it is, so nothing gets lost.
        put("the compiler's own check failed: ");
        put(msg);
    }
    diag(dgERROR, at, text);
}

void errordiag(const char *msg) {
    tlen = 0;
    text[0] = 0;
    if (!parsedone) checklayout();
    // From here on the messages are told apart by their exact text. If one is reworded where it is
    // raised, it must be changed here too, or it drops to the last branch.
    if (parsedone) {
        codeerror(msg);
    } else if (strcmp(msg, "missing tkRPAREN") == 0 && ngroups > 0) {
        // Needs an open group to describe; with an empty stack the same message goes on to the
        // last branch.
        unclosedgroup(')');
    } else if (strcmp(msg, "missing tkRBRACKET") == 0 && ngroups > 0) {
        unclosedgroup(']');
    } else if (strcmp(msg, "syntax") == 0) {
        syntax();
    } else if (strcmp(msg, "missing tkSEMI") == 0) {
        missingsemi();
    } else if (strcmp(msg, "missing tkLPAREN") == 0) {
        char what[64];
        // For "if x > 0" the previous token is 'if', which gives "'(' is missing after 'if', found
        // 'x'" and then the hint on conditions.
        snprintf(what, sizeof what, "'(' is missing after %s", tokenword(prevcode));
        expected(what, prevcode == tkPRINT ? "print's items are written in parentheses, as in "
                                             "print(x)"
                                           : "the condition is written in parentheses, as in "
                                             "(x > 0)");
    } else if (strcmp(msg, "missing tkRBRACE") == 0) {
        // A list of statements goes on until its closing brace, so this message means that the
        // current token could not begin another statement; the sentence therefore opens with that
        // token.
        putfound();
        put(" cannot begin a statement");
        if (tokencode == tkELSE && !tokeninserted)
            put(": this else has no if just before it at its level");
        else if (tokencode == tkLBRACE && tokeninserted)
            put(": a line indented further begins the body of an if, an else, a while or a "
                "function, and nothing else");
        else if (tokencode == tkLBRACE)
            put(": a block stands only as the body of an if, an else, a while or a function");
        diag(dgERROR, here(), text);
    } else if (strcmp(msg, "missing tkEQ") == 0) {
        // A "]" just before means that an element was to be assigned; otherwise it was a store
        // through a pointer.
        if (prevcode == tkRBRACKET)
            expected("'=' is missing after the element", "");
        else
            expected("'=' is missing after the pointer",
                     tokencode == tkLBRACKET ? "a store through a pointer is *p = value, and one "
                                               "to an element p[i] = value"
                                             : "");
    } else if (strcmp(msg, "missing tkIDEN") == 0) {
        if (prevcode == tkAMP)
            expected("a name is missing after '&'",
                     "'&' takes the address of a name or an element, as in &x or &a[i]");
        else
            expected("a name is missing after '*'",
                     "a store through a pointer names it, as in *p = 5");
    } else if (strcmp(msg, "missing tkNUMBER") == 0) {
        expected("the size of the array is missing", "the size is a number, as in v[10]");
    } else if (strcmp(msg, "unknown function") == 0) {
        unknownfunction();
    } else if (strcmp(msg, "dovar: expect variable") == 0) {
        // The text from spantext is copied into the message at once, so no buffer of its own is
        // needed.
        putname(spantext(namespan));
        put(" is a function: here a variable is needed (a call has parentheses, as in f())");
        diag(dgERROR, namespan, text);
    } else if (strcmp(msg, "redefine global name") == 0 ||
               strcmp(msg, "identifier type mismatch") == 0) {
        char name[TEXT_SIZE];
        // Two messages share this branch and msg[0] separates them: 'r' when a global is being
        // declared, 'i' when it is a function.
        snprintf(name, sizeof name, "%s", spantext(namespan));
        int g = findname(1, globalcount, name);
        putname(name);
        if (g && symtype(g) == symFUN)
            put(msg[0] == 'r' ? " is a function already: a global cannot have its name"
                              : " is declared twice as a function with the same name");
        else
            put(msg[0] == 'r' ? " is declared a second time"
                              : " is a global variable already: a function cannot have its name");
        diag(dgERROR, namespan, text);
        span first = g ? firstdeclared(g) : span{};
        // Must come after the error, because diagpoint ties a note to the latest diagnostic that
        // is not a note.
        if (first.line) diag(dgNOTE, first, "the first declaration");
    } else if (strcmp(msg, "duplicate formal parameters") == 0) {
        putname(tokentext);
        put(" is a parameter twice in this head");
        diag(dgERROR, tokenspan(), text);
    } else if (strcmp(msg, "identifier too long") == 0) {
        // If the long name is still the current token, it is marked itself; otherwise the parser
        // has moved on and namespan is used.
        span at = tokencode == tkIDEN && !tokeninserted && strlen(tokentext) > NAME_MAX_LEN
                      ? tokenspan()
                      : namespan;
        // The limit is written out in the text, so a change of NAME_MAX_LEN has to be made here as
        // well.
        put("this name is longer than 31 characters, the most a name may have");
        diag(dgERROR, at, text);
    } else if (strcmp(msg, "number too large") == 0) {
        put("this number is larger than 2147483647, the largest there is");
        diag(dgERROR, tokenspan(), text);
    } else {
        static const char *const limits[][2] = {
            {"out of data area", "the strings need more than 5000 bytes together"},
            {"out of memory cell", "the program's trees need more than 49993 cells"},
            {"global symbol table full", "more than 498 globals besides main"},
            {"local symbol table full", "more than 99 parameters and locals in this function"},
            {"global data overflows string area",
             "the global variables and arrays need more than 1000 words together"},
            {"indentation too deep", "more than 98 levels of indentation"},
            {"parser stack overflow", "the program is nested too deeply"},
            {"operator stack overflow", "this expression is nested too deeply"},
            {"string stack overflow", "too many calls and elements open inside one another"},
        };
        // Stays null when no row matches exactly, and the message is then reported as a failed
        // check of the compiler.
        const char *plain = nullptr;
        for (auto &l : limits)
            if (strcmp(msg, l[0]) == 0) plain = l[1];
        if (plain) {
            put(plain);
            put(", more than the compiler can hold");
        } else {
            put("the compiler's own check failed: ");
            put(msg);
        }
        span at = here();
        // The place that matters is the name being declared, not the token the parser has reached.
        if (strcmp(msg, "global data overflows string area") == 0) at = namespan;
        diag(dgERROR, at, text);
    }
    if (!parsedone) noteunclosed();
    // Prints all diagnostics still queued, earlier warnings included, in source order, and empties
    // the queue.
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

// The lines that stand without a frame.
void errorplain(const char *fmt, const char *arg) {
    tlen = 0;
    text[0] = 0;
    span at{};
    // The format is compared only by its beginning, as it arrives unfilled. The file's name comes
    // in arg and serves as the path in front of the message.
    if (strncmp(fmt, "cannot open", 11) == 0) {
        put("cannot read this file: ");
        put(strerror(errno ? errno : ENOENT));
        diag(dgERROR, at, text);
        printdiags(arg);
        return;
    }
    if (strncmp(fmt, "cannot create", 13) == 0 || strncmp(fmt, "cannot write", 12) == 0) {
        // "cannot " takes seven characters, so fmt[7] is the 'c' of "create" or the 'w' of
        // "write".
        put(fmt[7] == 'c' ? "cannot create the object file: " : "cannot write the object file: ");
        put(strerror(errno ? errno : EIO));
        diag(dgERROR, at, text);
        printdiags(arg);
        return;
    }
    if (strncmp(fmt, "source too long", 15) == 0) {
        put("this file is longer than 10000 bytes, the most a source may have");
        diag(dgERROR, at, text);
    } else {
        // The scanner stopped inside a token, so its own start and end are used and not those of
        // the parser's token.
        at = {scanline, tokencol, scanendline, scanendcol};
        // An end beyond the start means that a second quote was read: "" in columns 5 and 6 is an
        // empty string. With start and end equal, the lone quote was the last thing in the file.
        if (strncmp(fmt, "lex error", 9) == 0)
            put(scanendcol > tokencol || scanendline > scanline
                    ? "an empty string: a string holds at least one character"
                    : "a '\"' at the very end of the file begins a string with no characters");
        else
            put("this is 256 characters or more; a name, a number or a string may have 255");
        diag(dgERROR, at, text);
        checklayout();
        noteunclosed();
    }
    printdiags(sourcepath);
}
