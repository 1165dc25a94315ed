// stacklsp: a language server for the teaching language. What one compile of a document
// tells the editor (its diagnostics, tokens, functions, globals and code words), and the
// calls that make it and answer the protocol's questions from it.
#pragma once

#include <string>
#include <vector>

// The server's own types, apart from the compiler's names (its passes are linked in).
namespace lsp {

// Positions are the compiler's: lines from 1, columns counting bytes from 1, both ends of
// a span included; line 0 is no position (a diagnostic about the whole file).
struct place {
    int line = 0, col = 0, endline = 0, endcol = 0;
};

enum : int { sevERROR = 1, sevWARNING = 2, sevINFO = 3 };

struct diagnostic {
    int severity;
    place at;
    std::string message;
};

// A token of the laid-out stream: cls is 'i' name, 'n' number, 's' string, 'k' keyword,
// 'p' operator or punctuation, 'e' the end; inserted ones ({ ; } of the layout rule) have
// no span but the line they stand on.
struct token {
    char cls;
    int code;
    bool inserted;
    int line;
    place at;
    std::string text;
};

struct localvar {
    std::string name;
    int num, offset; // its number in the function (parameters first) and frame offset
    int line, col;   // its first use, or its name in the head for a parameter
};

struct function {
    std::string name;
    place head;              // the name in the head
    int lastline = 0;        // the last line of its body
    int first = 0, last = 0; // its code, when it has any
    int nparams = 0;
    bool body = false; // false for a head alone
    std::vector<std::string> params;
    std::vector<localvar> locals;
};

struct global {
    std::string name;
    place at;      // its name where it is declared
    int size = -1; // the element count of an array, -1 for a scalar
};

struct codeword {
    int addr;
    place at;
    bool stmt;
    std::string text; // as the listing shows it: "lit.1", "call.sum"
};

struct analysis {
    std::string text;      // the source analysed
    bool compiled = false; // the compile ended without an error
    std::vector<diagnostic> diags;
    std::vector<token> tokens;
    std::vector<function> functions;
    std::vector<global> globals;
    std::vector<codeword> words;
};

// analyse: compile text as a file named `name` would be, with -g -W, in a process of its
// own (so that each compile starts from the compiler's fresh state) and in a private
// scratch folder, never beside the learner's file.
analysis analyse(const std::string &name, const std::string &text);
// childpart: in that process, in the folder of the source `name`: mode "compile" compiles it
// (-g -W), "tokens" writes its token stream to "tok"; the exit status.
int childpart(const char *mode, const char *name);

// The positions of the protocol: a line from 0 and a character offset in UTF-16 units, or
// in bytes once UTF-8 was agreed on.
struct lspos {
    int line, character;
};
// tolsp: the protocol's position of byte column col (from 1) of line (from 1) of text;
// fromlsp: the compiler's (line, column) of a protocol position, clamped to the line.
lspos tolsp(const std::string &text, int line, int col, bool utf8);
void fromlsp(const std::string &text, lspos p, bool utf8, int *line, int *col);
// lineof: the bytes of line (from 1) of text without its line break; "" past the end.
std::string lineof(const std::string &text, int line);
int linecount(const std::string &text);

} // namespace lsp
