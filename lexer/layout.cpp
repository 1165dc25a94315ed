// The layout rule: inserts tkLBRACE, tkSEMI and tkRBRACE from the columns of the lines'
// first tokens, between the scanner and the parser.
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "warn/hooks.h"

enum : int { lsNORMAL = 11, lsPENDING = 12, lsEOF = 13, lsDEDENT = 14 };

static int layoutstate = lsNORMAL;
// Columns of the open levels. Entry 0 is a floor of 0 that no dedent can pop, since every
// token column is at least 1; entry 1 is the base level.
static int indentstack[INDENT_SIZE];
static int indentdepth;
static int pendingtoken; // the scanned token held back behind inserted ones
static int poppedcol;    // the column of the level a dedent closed last
// Set with each token delivered; the tkRBRACEs of a dedent or of the end keep the 1 of the
// tkSEMI delivered before them.
int tokeninserted;
int tokline, tokcol, tokendline, tokendcol;
int prevendline, prevendcol;
int prevcode;

// The scanned token becomes current with its span, or an inserted one without a span. The
// scanner does not run while inserted tokens are delivered, so a held-back token's span is
// still the scanner's when it is delivered.
static void realspan() {
    tokline = scanline;
    tokcol = tokencol;
    tokendline = scanendline;
    tokendcol = scanendcol;
}
static void nospan() { tokline = tokcol = tokendline = tokendcol = 0; }

static void pushindent() {
    if (indentdepth + 1 >= INDENT_SIZE) fatal("indentation too deep");
    indentstack[++indentdepth] = tokencol;
}
static void popindent() { indentdepth--; }
static int topindent() { return indentstack[indentdepth]; }

void startlayout() {
    scantoken();
    realspan();
    pushindent();
}

void nexttoken() {
    // Inserted tokens end nothing: what the parser reduces at them ends at the last real one.
    if (tokline) {
        prevendline = tokendline;
        prevendcol = tokendcol;
        prevcode = tokencode;
    }
    switch (layoutstate) {
    case lsNORMAL: {
        int line = lineno;
        scantoken();
        tokeninserted = 0;
        if (tokencode == tkEOF) {
            tokencode = tkSEMI;
            tokeninserted = 1;
            nospan();
            layoutstate = lsEOF;
            return;
        }
        if (lineno == line) {
            realspan();
            return;
        }
        // The token begins a new line: its column decides what goes in front of it.
        pendingtoken = tokencode;
        tokeninserted = 1;
        nospan();
        if (tokencol == topindent()) {
            tokencode = tkSEMI;
            layoutstate = lsPENDING;
        } else if (tokencol > topindent()) {
            tokencode = tkLBRACE;
            pushindent();
            layoutstate = lsPENDING;
        } else {
            tokencode = tkSEMI;
            layoutstate = lsDEDENT;
        }
        return;
    }
    case lsPENDING:
        tokencode = pendingtoken;
        tokeninserted = 0;
        realspan();
        layoutstate = lsNORMAL;
        return;
    case lsDEDENT:
        // Pop every level deeper than the line, then deliver the line's token without a
        // semicolon, so that an "else" line continues the "if" whose block just closed.
        if (tokencol < topindent()) {
            tokencode = tkRBRACE;
            poppedcol = topindent();
            popindent();
        } else {
            if (warnflag && indentdepth > 0 && tokencol > topindent())
                keepodd({scanline, tokencol, scanendline, scanendcol}, topindent(), poppedcol);
            tokencode = pendingtoken;
            tokeninserted = 0;
            realspan();
            layoutstate = lsNORMAL;
        }
        return;
    default: // lsEOF: close the levels above the base, then tkEOF for ever
        if (indentdepth > 1) {
            tokencode = tkRBRACE;
            popindent();
        } else {
            tokencode = tkEOF;
            tokeninserted = 0;
            nospan();
        }
        return;
    }
}
