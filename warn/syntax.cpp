// -W and a syntax error: where the parser stood and what it was parsing, in plain words.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "warn/errtext.h"

// The groups in parentheses or brackets still open, innermost last, so that a missing ")"
// or "]" names the group and shows where it began. Each needs a stack entry of the parser's
// own, so the parser's limits come first.
struct grouprec {
    int kind;
    span open;                   // the "(" or "["
    char name[NAME_MAX_LEN + 1]; // the function or array it belongs to, cut to fit
};
static grouprec groups[PSTACK_SIZE]; // 1..ngroups
static int ngroups;
static int lastclosed; // the kind of the group closed last

void groupopen(int kind) {
    if (ngroups + 1 >= PSTACK_SIZE) return;
    grouprec &g = groups[++ngroups];
    g.kind = kind;
    g.open = tokenspan();
    snprintf(g.name, sizeof g.name, "%.*s", NAME_MAX_LEN, tokentext);
}

int opengroup(int kind, const char *name, span *open) {
    for (int i = ngroups; i >= 1; i--)
        if (groups[i].kind == kind && strcmp(groups[i].name, name) == 0) {
            *open = groups[i].open;
            return 1;
        }
    return 0;
}

void groupclose() {
    if (ngroups > 0) lastclosed = groups[ngroups--].kind;
}

// The names of the tokens as a learner reads them, for every code the scanner makes.
static const char *tokenword(int code) {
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

void putfound() {
    if (atend())
        put("the end of the file");
    else if (tokeninserted)
        put(tokencode == tkLBRACE ? "a line indented further" : "a new line");
    else if (tokencode == tkIDEN)
        putname(tokentext);
    else if (tokencode == tkNUMBER)
        putf("the number %.20s", tokentext);
    else if (tokencode == tkOTHER) {
        int c = (unsigned char)sourcetext()[spanoffset(tokenspan())];
        if (c > ' ' && c < 127)
            putf("the character '%c'", c);
        else
            putf("the byte %d", c);
    } else
        put(tokenword(tokencode));
}

// Where the parser stands: the current token, or for one the layout rule inserted (which
// stands for the end of a line), just after the last real token, where the line ended.
span here() {
    if (!tokeninserted && tokencode != tkEOF && tokline) return tokenspan();
    if (prevendline == 0) return {1, 1, 1, 1};
    return {prevendline, prevendcol + 1, prevendline, prevendcol + 1};
}

static int isbinop(int code) {
    return (code >= tkSTAR && code <= tkGE) && code != tkEQ && code != tkAMP && code != tkBAR &&
           code != tkBANG;
}

static int isvalue(int code) {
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
    const grouprec &g = groups[ngroups];
    putf("missing '%c' %s", close, groupwhat[g.kind]);
    if (g.kind == grHEAD || g.kind == grCALL || g.kind == grINDEX || g.kind == grSIZE)
        putname(g.name);
    put(", found ");
    putfound();
    // Two values side by side: the comma between them is what is missing.
    if ((g.kind == grCALL || g.kind == grPRINT || g.kind == grHEAD) && !tokeninserted &&
        isvalue(tokencode) && prevcode != tkLPAREN && prevcode != tkCOMMA)
        put(g.kind == grHEAD   ? "; parameters are separated by commas"
            : g.kind == grCALL ? "; arguments are separated by commas"
                               : "; items are separated by commas");
    if (g.kind == grPRINT && prevcode == tkSTRING && isbinop(tokencode))
        put("; a string item stands alone: give the rest as an item of its own, after a comma");
    span at = here(), s = g.open;
    s.endline = prevendline;
    s.endcol = prevendcol;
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
    put(what);
    put(", found ");
    putfound();
    if (hint && *hint) {
        put("; ");
        put(hint);
    }
    diag(dgERROR, here(), text);
}

void syntax(const char *) {
    if (errwhat == synTOP && tokencode == tkRBRACE && tokeninserted) {
        put("this line is indented less than the first line of the file");
        diag(dgERROR, {scanline, tokencol, scanendline, scanendcol}, text);
        return;
    }
    if (errwhat == synOPERAND) {
        put("a value is missing after ");
        put(tokenword(prevcode));
        int prefix = !tokeninserted && (tokencode == tkMINUS || tokencode == tkBANG ||
                                        tokencode == tkSTAR || tokencode == tkAMP);
        expected("", prefix ? synwhat[synOPERAND][1] : "");
        return;
    }
    expected(synwhat[errwhat][0], synwhat[errwhat][1]);
}

// The statement ends where it does not, by what follows.
void missingsemi(const char *) {
    put("the statement should end here, but ");
    putfound();
    put(" follows");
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
    diag(dgERROR, here(), text);
}

void closeparen(const char *msg) {
    if (ngroups == 0) return ownfailed(msg);
    unclosedgroup(')');
}

void closebracket(const char *msg) {
    if (ngroups == 0) return ownfailed(msg);
    unclosedgroup(']');
}

void missinglparen(const char *) {
    char what[64];
    snprintf(what, sizeof what, "'(' is missing after %s", tokenword(prevcode));
    expected(what, prevcode == tkPRINT ? "print's items are written in parentheses, as in print(x)"
                                       : "the condition is written in parentheses, as in (x > 0)");
}

void nostatement(const char *) {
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
}

void missingeq(const char *) {
    if (prevcode == tkRBRACKET)
        expected("'=' is missing after the element", "");
    else
        expected("'=' is missing after the pointer",
                 tokencode == tkLBRACKET ? "a store through a pointer is *p = value, and one "
                                           "to an element p[i] = value"
                                         : "");
}

void missingname(const char *) {
    if (prevcode == tkAMP)
        expected("a name is missing after '&'",
                 "'&' takes the address of a name or an element, as in &x or &a[i]");
    else
        expected("a name is missing after '*'", "a store through a pointer names it, as in *p = 5");
}

void missingsize(const char *) {
    expected("the size of the array is missing", "the size is a number, as in v[10]");
}
