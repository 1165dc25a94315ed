// The language server's answers, made from an analysis (lsp/lsp.h) in the compiler's
// positions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lsp/lsp.h"

// The server's own types, apart from the compiler's names (its passes are linked in).
namespace lsp {

enum : int { symNONE, symFUNCTION, symGLOBAL, symPARAM, symLOCAL };

// What a name refers to: a function or global by its index in the analysis, a parameter or
// local by its function's index and its name.
struct symbol {
    int kind = symNONE;
    int index = -1, fn = -1;
    std::string name;
};

// tokenat: the real token at (line, col), or nullptr; resolve: what a name token refers to.
const token *tokenat(const analysis &a, int line, int col);
symbol resolve(const analysis &a, const token &t);
// definition: where s is declared (a local: its first use); false when it is not known.
bool definition(const analysis &a, const symbol &s, place *at);
// references: every name token that refers to s, in source order, its declaration too
// when withdecl.
std::vector<place> references(const analysis &a, const symbol &s, bool withdecl);
// wordsat: the code words of the statement at (line, col); hovertext: the hover's markdown.
std::vector<codeword> wordsat(const analysis &a, int line, int col);
std::string hovertext(const analysis &a, int line, int col);

// The outline: functions (with their locals) and globals, in source order.
enum : int { olFUNCTION = 12, olVARIABLE = 13, olARRAY = 18 }; // the protocol's symbol kinds
struct outline {
    std::string name;
    int kind;
    place range, select;
    std::vector<outline> children;
};
std::vector<outline> outlines(const analysis &a);

// Semantic tokens: a type and modifier bits for each real token, in the order of the
// legend main.cpp announces.
enum : int { stFUNCTION, stVARIABLE, stPARAMETER, stKEYWORD, stNUMBER, stSTRING, stOPERATOR };
enum : int { smDECLARATION, smGLOBAL };
struct colour {
    place at;
    int type, mods;
};
std::vector<colour> colours(const analysis &a);

// Folding: the first and last line of each block the layout rule opened, in order.
std::vector<std::pair<int, int>> folds(const analysis &a);

} // namespace lsp
