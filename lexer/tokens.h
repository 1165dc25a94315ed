// Token codes, shared by the scanner, the layout rule, the parser, the trees (node operators)
// and the code generator.
#pragma once

// The scanner produces 10..13, 15 and 50..78; 79..86 label tree nodes only (tkNEG is never
// built); tkBOTTOM lives only on the operator stack. The token name table (store/cells.cpp)
// and the precedence table (parser/expr.cpp) follow this numbering from tkSTAR on.
// clang-format off
enum : int {
    tkIDEN = 10, tkNUMBER = 11, tkSTRING = 12, tkEOF = 13, tkOTHER = 15,
    tkBOTTOM = 49,
    tkSTAR = 50, tkSLASH = 51, tkMINUS = 52, tkPLUS = 53, tkEQ = 54, tkEQEQ = 55,
    tkAMP = 56, tkANDAND = 57, tkBAR = 58, tkOROR = 59, tkBANG = 60, tkNE = 61,
    tkLT = 62, tkLE = 63, tkGT = 64, tkGE = 65, tkCOMMA = 66, tkSEMI = 67,
    tkLPAREN = 68, tkRPAREN = 69, tkLBRACKET = 70, tkRBRACKET = 71, tkLBRACE = 72,
    tkRBRACE = 73, tkIF = 74, tkELSE = 75, tkWHILE = 76, tkRETURN = 77, tkPRINT = 78,
    tkFUN = 79, tkCALL = 80, tkDO = 81, tkVEC = 82, tkNEG = 83, tkNOT = 84, tkDEREF = 85,
    tkADDR = 86,
};
// clang-format on
constexpr int TK_FIRSTNAMED = tkSTAR; // first code with an entry in the token name table
constexpr int TK_LAST = tkADDR;

// tokenclass: the kind of a scanned token, as the tools that show tokens name it: 'i' name,
// 'n' number, 's' string, 'k' keyword, 'e' the end of input, 'x' a character that starts no
// token, 'p' an operator or punctuation.
constexpr char tokenclass(int code) {
    switch (code) {
    case tkIDEN: return 'i';
    case tkNUMBER: return 'n';
    case tkSTRING: return 's';
    case tkEOF: return 'e';
    case tkOTHER: return 'x';
    }
    return code >= tkIF && code <= tkPRINT ? 'k' : 'p';
}
