// Declarations and statements: the whole program, one top-level declaration at a time.
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "parser/parser.h"
#include "store/store.h"
#include "warn/warn.h"

static int formalcount;       // parameters read so far in the function head being parsed
static int nameline, namecol; // under -W: where the name of the current declaration stands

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
static void mkblock() { ppush(mkseq(collect())); }

// mkfun stores (fun f body) in f's entry and forgets the function's locals.
static void mkfun() {
    int32_t body = ppop();
    int32_t f = ppop();
    int32_t tree = mknode2(tkFUN, mkatom(tagGVAR, f), body);
    setref(f, tree);
    setnlocals(f, localcount);
    if (warnflag) keepdef(f, tree, formalcount, nameline, namecol);
    localcount = 0;
}

static void declformal() {
    int found;
    installlocal(tokentext, &found);
    formalcount++;
    if (found) fatal("duplicate formal parameters");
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

// cond: "(" expr ")", after if or while
static void cond() {
    nexttoken();
    expect(tkLPAREN, "missing tkLPAREN");
    nexttoken();
    checksyntax(expr());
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
        checksyntax(printitems());
    }
    return 1;
}

// The value of an assignment whose target is on the parser stack: past "=", expr ";".
static void assignvalue() {
    nexttoken();
    checksyntax(expr());
    expect(tkSEMI, "missing tkSEMI");
    mkassign();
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
    case tkLBRACKET:
        nexttoken();
        checksyntax(expr());
        expect(tkRBRACKET, "missing tkRBRACKET");
        nexttoken();
        expect(tkEQ, "missing tkEQ");
        mkvec(spop());
        assignvalue();
        return 1;
    default: return 0;
    }
}

// stmt: "*" iden "=" expr ";" | iden namestmt | ";" | if | while | return | print
static int stmt() {
    switch (tokencode) {
    case tkSTAR:
        nexttoken();
        expect(tkIDEN, "missing tkIDEN");
        dovar(tokentext);
        mkunary(tkDEREF);
        nexttoken();
        expect(tkEQ, "missing tkEQ");
        assignvalue();
        return 1;
    case tkIDEN:
        spush(tokentext);
        nexttoken();
        checksyntax(namestmt());
        return 1;
    case tkSEMI:
        ppush(0);
        nexttoken();
        return 1;
    case tkIF:
        // if: "if" "(" expr ")" body [ "else" body ]
        cond();
        checksyntax(body());
        if (tokencode == tkELSE) {
            nexttoken();
            checksyntax(body());
            mkifelse();
        } else {
            mkif();
        }
        return 1;
    case tkWHILE:
        // while: "while" "(" expr ")" body
        cond();
        checksyntax(body());
        mkwhile();
        return 1;
    case tkRETURN:
        nexttoken();
        checksyntax(retvalue());
        return 1;
    case tkPRINT:
        // print: "print" "(" printitems ")" ";"
        nexttoken();
        expect(tkLPAREN, "missing tkLPAREN");
        ppush(MARK);
        nexttoken();
        checksyntax(printitems());
        expect(tkRPAREN, "missing tkRPAREN");
        nexttoken();
        expect(tkSEMI, "missing tkSEMI");
        mkprint();
        nexttoken();
        return 1;
    default: return 0;
    }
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
        if (warnflag) keepglobal(globalcount, nameline, namecol);
        nexttoken();
        return 1;
    case tkLBRACKET: {
        nexttoken();
        expect(tkNUMBER, "missing tkNUMBER");
        int32_t n = numvalue(tokentext);
        nexttoken();
        expect(tkRBRACKET, "missing tkRBRACKET");
        declarray(spop(), n);
        if (warnflag) keepglobal(globalcount, nameline, namecol);
        nexttoken();
        checksyntax(tokencode == tkCOMMA || tokencode == tkSEMI);
        nexttoken();
        return 1;
    }
    case tkLPAREN:
        formalcount = 0;
        nexttoken();
        formals();
        expect(tkRPAREN, "missing tkRPAREN");
        funhead(spop());
        nexttoken();
        checksyntax(body());
        mkfun();
        return 1;
    default: return 0;
    }
}

// decl: iden decltail
static int decl() {
    if (tokencode != tkIDEN) return 0;
    if (warnflag) {
        nameline = lineno;
        namecol = tokencol;
    }
    spush(tokentext);
    nexttoken();
    checksyntax(decltail());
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
    if (tokencode != tkEOF) fatal("syntax");
    nexttoken();
    return 1;
}
