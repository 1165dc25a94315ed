// Declarations and statements: the whole program, one top-level declaration at a time.
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "store/store.h"
#include "warn/hooks.h"

static int formalcount; // parameters read so far in the function head being parsed

static void mkassign() {
    int32_t value = ppop();
    int32_t target = ppop();
    ppush(mknode2(tkEQ, target, value));
}

static void mkif() {
    int32_t then = ppop();
    int32_t cond = ppop();
    ppush(mknode2(tkIF, cond, then));
}

static void mkifelse() {
    int32_t els = ppop();
    int32_t then = ppop();
    int32_t cond = ppop();
    ppush(cons(mkatom(tagOP, tkELSE), cons(cond, cons(then, list1(els)))));
}

static void mkwhile() {
    int32_t body = ppop();
    int32_t cond = ppop();
    ppush(mknode2(tkWHILE, cond, body));
}

static void mkreturn() { ppush(mknode1(tkRETURN, ppop())); }
static void mkprint() { ppush(cons(mkatom(tagOP, tkPRINT), collect())); }

// A do-node spans its first statement to its last (an empty statement has no span).
static void mkblock() {
    int32_t list = collect();
    ppush(mkseq(list));
    if (!positions || list == 0 || tail(list) == 0) return;
    span first{}, last{};
    for (int32_t n = list; n != 0; n = tail(n)) {
        span s = spanof(head(n));
        if (s.line == 0) continue;
        if (first.line == 0) first = s;
        last = s;
    }
    if (first.line) setspan(ptop(), first.line, first.col, last.endline, last.endcol);
}

// mkfun stores (fun f body) in f's entry and forgets the function's locals. The node spans
// the head and the body, its operator atom the head, from the name to ")".
static void mkfun(span name, span headspan) {
    int32_t body = ppop();
    int32_t f = ppop();
    setref(f, mknode2(tkFUN, mkatom(tagGVAR, f), body));
    spanto(symref(f), headspan.line, headspan.col);
    setspan(head(symref(f)), headspan);
    setspan(second(symref(f)), name);
    setnlocals(f, localcount);
    savelocals(f, formalcount);
    if (warnflag) keepdef(f, symref(f), formalcount);
    localcount = 0;
}

static void declformal() {
    int found;
    installlocal(tokentext, &found);
    formalcount++;
    if (found) fatal("duplicate formal parameters");
    if (positions) localfirst[localcount] = tokenspan();
}

// The name is declared before it is printed, so a refused name never appears.
static void funhead(const char *name) {
    int idx = declfun(name, formalcount);
    outtext(name);
    outch('\n');
    ppush(idx);
}

static int stmt();

// block: "{" { stmt } "}"
static int block() {
    if (tokencode != tkLBRACE) return 0;
    ppush(MARK);
    nexttoken();
    while (stmt()) {
    }
    mkblock();
    expect(tkRBRACE, "missing tkRBRACE");
    nexttoken();
    return 1;
}

// body: block | stmt
static int body() { return block() || stmt(); }

// cond: "(" expr ")", after if or while (group grIF or grWHILE)
static void cond(int group) {
    nexttoken();
    expect(tkLPAREN, "missing tkLPAREN");
    if (warnflag) groupopen(group);
    nexttoken();
    checksyntax(expr(), synCOND);
    expect(tkRPAREN, "missing tkRPAREN");
    nexttoken();
}

// retvalue: ";" | expr ";"
static int retvalue() {
    if (tokencode == tkSEMI) {
        ppush(0);
        mkreturn();
        nexttoken();
        return 1;
    }
    if (!expr()) return 0;
    expect(tkSEMI, "missing tkSEMI");
    mkreturn();
    nexttoken();
    return 1;
}

// printitems: item { "," item }, an item a string or an expr. A string item is the literal
// alone: an operator after it is left for print's ")".
static int printitems() {
    if (tokencode == tkSTRING) {
        mkstr();
        nexttoken();
    } else if (!expr()) {
        return 0;
    }
    if (tokencode == tkCOMMA) {
        nexttoken();
        checksyntax(printitems(), synPRINTITEM);
    }
    return 1;
}

// The value of an assignment whose target is on the parser stack: past "=", expr ";".
static void assignvalue() {
    span eq = tokenspan();
    nexttoken();
    checksyntax(expr(), synVALUE);
    expect(tkSEMI, "missing tkSEMI");
    mkassign();
    setspan(head(ptop()), eq);
    nexttoken();
}

// namestmt: "=" expr ";" | "(" arglist ")" ";" | "[" expr "]" "=" expr ";"
static int namestmt() {
    switch (tokencode) {
    case tkEQ:
        // The target is resolved before the value: in x = x + 1 a new x is local at the target.
        dovar(spop());
        assignvalue();
        return 1;
    case tkLPAREN:
        if (warnflag) groupopen(grCALL);
        ppush(MARK);
        nexttoken();
        arglist();
        expect(tkRPAREN, "missing tkRPAREN");
        nexttoken();
        // The semicolon is required before the callee is resolved.
        expect(tkSEMI, "missing tkSEMI");
        mkcall(spop());
        nexttoken();
        return 1;
    case tkLBRACKET: {
        span bracket = tokenspan();
        if (warnflag) groupopen(grINDEX);
        nexttoken();
        checksyntax(expr(), synINDEX);
        expect(tkRBRACKET, "missing tkRBRACKET");
        nexttoken();
        expect(tkEQ, "missing tkEQ");
        mkvec(spop());
        spanto(ptop(), namespan.line, namespan.col);
        setspan(head(ptop()), bracket);
        assignvalue();
        return 1;
    }
    default: return 0;
    }
}

// stmt: "*" iden "=" expr ";" | iden namestmt | ";" | if | while | return | print
// A statement's node spans its first token to its last real one (a ";" written in the
// source included); the operator atom of a keyword's statement, the keyword.
static int stmt() {
    span first = tokenspan();
    switch (tokencode) {
    case tkSTAR:
        nexttoken();
        expect(tkIDEN, "missing tkIDEN");
        namespan = tokenspan();
        dovar(tokentext);
        mkunary(tkDEREF);
        setspan(ptop(), first.line, first.col, namespan.endline, namespan.endcol);
        setspan(head(ptop()), first);
        nexttoken();
        expect(tkEQ, "missing tkEQ");
        assignvalue();
        break;
    case tkIDEN:
        spush(tokentext);
        nexttoken();
        checksyntax(namestmt(), synNAMESTMT);
        break;
    case tkSEMI:
        ppush(0);
        nexttoken();
        return 1;
    case tkIF:
        // if: "if" "(" expr ")" body [ "else" body ]
        cond(grIF);
        checksyntax(body(), synIFBODY);
        if (tokencode == tkELSE) {
            span els = tokenspan();
            nexttoken();
            checksyntax(body(), synELSEBODY);
            mkifelse();
            setspan(head(ptop()), els);
        } else {
            mkif();
            setspan(head(ptop()), first);
        }
        break;
    case tkWHILE:
        // while: "while" "(" expr ")" body
        cond(grWHILE);
        checksyntax(body(), synWHILEBODY);
        mkwhile();
        setspan(head(ptop()), first);
        break;
    case tkRETURN:
        nexttoken();
        checksyntax(retvalue(), synRETURN);
        setspan(head(ptop()), first);
        break;
    case tkPRINT:
        // print: "print" "(" printitems ")" ";"
        nexttoken();
        expect(tkLPAREN, "missing tkLPAREN");
        if (warnflag) groupopen(grPRINT);
        ppush(MARK);
        nexttoken();
        checksyntax(printitems(), synPRINT);
        expect(tkRPAREN, "missing tkRPAREN");
        nexttoken();
        expect(tkSEMI, "missing tkSEMI");
        mkprint();
        setspan(head(ptop()), first);
        nexttoken();
        break;
    default: return 0;
    }
    spanto(ptop(), first.line, first.col);
    return 1;
}

// formals: [ iden [ "," formals ] ]; a comma may end the list.
static void formals() {
    while (tokencode == tkIDEN) {
        declformal();
        nexttoken();
        if (tokencode != tkCOMMA) return;
        nexttoken();
    }
}

// decltail: ("," | ";") | "[" number "]" ("," | ";") | "(" formals ")" body
static int decltail() {
    switch (tokencode) {
    case tkCOMMA:
    case tkSEMI:
        declvar(spop());
        if (warnflag) keepglobal(globalcount, namespan);
        nexttoken();
        return 1;
    case tkLBRACKET: {
        if (warnflag) groupopen(grSIZE);
        nexttoken();
        expect(tkNUMBER, "missing tkNUMBER");
        int32_t n = numvalue(tokentext);
        nexttoken();
        expect(tkRBRACKET, "missing tkRBRACKET");
        declarray(spop(), n);
        if (warnflag) keepglobal(globalcount, namespan);
        nexttoken();
        checksyntax(tokencode == tkCOMMA || tokencode == tkSEMI, synARRAYEND);
        nexttoken();
        return 1;
    }
    case tkLPAREN: {
        if (warnflag) groupopen(grHEAD);
        formalcount = 0;
        nexttoken();
        formals();
        expect(tkRPAREN, "missing tkRPAREN");
        funhead(spop());
        span name = namespan;
        span headspan = {name.line, name.col, tokendline, tokendcol};
        nexttoken();
        checksyntax(body(), synFUNBODY);
        mkfun(name, headspan);
        return 1;
    }
    default: return 0;
    }
}

// decl: iden decltail
static int decl() {
    if (tokencode != tkIDEN) return 0;
    spush(tokentext);
    nexttoken();
    checksyntax(decltail(), synDECL);
    return 1;
}

// program: { ";" } { decl { ";" } } eof
// Stray semicolons between declarations are skipped (a line "x;" is followed by the
// layout rule's own ";"), and any other token that begins no declaration is an error, so
// no part of the source is ever dropped silently.
int program() {
    for (;;) {
        while (tokencode == tkSEMI)
            nexttoken();
        if (!decl()) break;
    }
    checksyntax(tokencode == tkEOF, synTOP);
    nexttoken();
    return 1;
}
