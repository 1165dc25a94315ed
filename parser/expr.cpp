// Expressions: unary operators, primaries, calls and indexing by recursive descent, binary
// operators by precedence on the operator stack.
#include <cstring>
#include <iterator>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "store/store.h"
#include "warn/hooks.h"

// Precedences of the codes tkBOTTOM..tkGE, one per code. Exactly the twelve binary
// operators have a non-zero precedence; the marker's 0 stops every reduction.
static const int prec[] = {
    0,              // tkBOTTOM
    40, 40, 30, 30, // * / - +
    0,  20,         // = ==
    0,  10, 0,  10, // & && | ||
    0,  20,         // ! !=
    20, 20, 20, 20, // < <= > >=
};
static_assert(std::size(prec) == tkGE - tkBOTTOM + 1);

static int precof(int op) { return op >= tkBOTTOM && op <= tkGE ? prec[op - tkBOTTOM] : 0; }

int32_t numvalue(const char *digits) {
    int64_t v = 0;
    for (const char *p = digits; *p; p++) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) fatal("number too large");
    }
    return (int32_t)v;
}

// The literals are the current token.
static void mknum() {
    ppush(mkatom(tagNUM, numvalue(tokentext)));
    setspan(ptop(), tokenspan());
}

void mkstr() {
    int32_t n = (int32_t)strlen(tokentext) + 1;
    if (datalen + n > DATA_SIZE) fatal("out of data area");
    memcpy(dataarea + datalen, tokentext, n);
    ppush(mkatom(tagSTR, datalen));
    setspan(ptop(), tokenspan());
    datalen += n;
}

void dovar(const char *name) {
    int before = localcount;
    int idx = lookup(name);
    if (positions && localcount > before) localfirst[localcount] = namespan;
    int type = symtype(idx);
    if (type == symARRAY || type == symVAR)
        ppush(mkatom(tagGVAR, idx));
    else if (type == symLOCAL)
        ppush(mkatom(tagLVAR, symref(idx)));
    else
        fatal("dovar: expect variable");
    setspan(ptop(), namespan);
}

// The name is resolved after its index, so the index may introduce a new local first.
void mkvec(const char *name) {
    int32_t index = ppop();
    dovar(name);
    int32_t var = ppop();
    ppush(mknode2(tkVEC, var, index));
}

// The callee is resolved after its arguments.
void mkcall(const char *name) {
    int idx = lookup(name);
    if (symtype(idx) != symFUN) fatal("unknown function");
    int32_t args = collect();
    ppush(cons(mkatom(tagOP, tkCALL), cons(mkatom(tagGVAR, idx), args)));
    setspan(head(ptop()), namespan);
    setspan(second(ptop()), namespan);
}

void mkunary(int op) { ppush(mknode1(op, ppop())); }

// A binary node spans its operands; its operator atom, the operator.
static void reduce(int op) {
    int32_t right = ppop();
    int32_t left = ppop();
    ppush(mknode2(op, left, right));
    span l = spanof(left), r = spanof(right);
    setspan(ptop(), l.line, l.col, r.endline, r.endcol);
    setspan(head(ptop()), opspan);
}

static void shiftop(int op) {
    while (precof(optop()) >= precof(op))
        reduce(oppop());
    oppush(op);
}

static void reduceall() {
    while (optop() != tkBOTTOM)
        reduce(oppop());
    oppop();
}

static int binop() {
    if (precof(tokencode) == 0) return 0;
    shiftop(tokencode);
    nexttoken();
    return 1;
}

// varref: "[" expr "]" | nothing. The name is on the string stack.
static int varref() {
    if (tokencode == tkLBRACKET) {
        span bracket = tokenspan();
        if (warnflag) groupopen(grINDEX);
        nexttoken();
        checksyntax(expr(), synINDEX);
        expect(tkRBRACKET, "missing tkRBRACKET");
        mkvec(spop());
        nexttoken();
        spanto(ptop(), namespan.line, namespan.col);
        setspan(head(ptop()), bracket);
    } else {
        dovar(spop());
    }
    return 1;
}

// namesuffix: "(" arglist ")" | varref
static int namesuffix() {
    if (tokencode != tkLPAREN) return varref();
    if (warnflag) groupopen(grCALL);
    ppush(MARK);
    nexttoken();
    arglist();
    expect(tkRPAREN, "missing tkRPAREN");
    mkcall(spop());
    nexttoken();
    spanto(ptop(), namespan.line, namespan.col);
    return 1;
}

// primary: iden namesuffix | number | string | "(" expr ")"
static int primary() {
    switch (tokencode) {
    case tkIDEN:
        spush(tokentext);
        nexttoken();
        return namesuffix();
    case tkNUMBER:
        mknum();
        nexttoken();
        return 1;
    case tkSTRING:
        mkstr();
        nexttoken();
        return 1;
    case tkLPAREN: {
        // The inner tree is the parenthesised expression's: its span takes the parentheses.
        span open = tokenspan();
        if (warnflag) groupopen(grPAREN);
        nexttoken();
        checksyntax(expr(), synPAREN);
        expect(tkRPAREN, "missing tkRPAREN");
        nexttoken();
        spanto(ptop(), open.line, open.col);
        return 1;
    }
    default: return 0;
    }
}

// unary: "&" iden varref | ("*" | "-" | "!") primary | primary
// Unary operators take a primary, so they do not nest.
static int unary() {
    span optok = tokenspan();
    switch (tokencode) {
    case tkAMP:
        nexttoken();
        expect(tkIDEN, "missing tkIDEN");
        spush(tokentext);
        nexttoken();
        varref();
        mkunary(tkADDR);
        break;
    case tkSTAR:
    case tkMINUS:
    case tkBANG: {
        int op = tokencode == tkSTAR ? tkDEREF : tokencode == tkBANG ? tkNOT : tkMINUS;
        nexttoken();
        checksyntax(primary(), synOPERAND);
        mkunary(op);
        break;
    }
    default: return primary();
    }
    spanto(ptop(), optok.line, optok.col);
    setspan(head(ptop()), optok);
    return 1;
}

// expr: unary { binop unary }
int expr() {
    if (!unary()) return 0;
    oppush(tkBOTTOM);
    while (binop())
        checksyntax(unary(), synOPERAND);
    reduceall();
    return 1;
}

// arglist: [ expr [ "," arglist ] ]; a comma may end the list.
int arglist() {
    if (!expr()) return 1;
    if (tokencode == tkCOMMA) {
        nexttoken();
        arglist();
    }
    return 1;
}
