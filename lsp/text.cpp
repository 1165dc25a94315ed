// Positions between the compiler's byte columns and the protocol's characters: UTF-16 units
// by default, bytes once the client agreed on UTF-8.
#include "lsp/lsp.h"

namespace lsp {

// The byte offset of line (from 1) in text, or -1 past the last line.
static long linestart(const std::string &text, int line) {
    if (line < 1) return -1;
    size_t p = 0;
    for (int l = 1; l < line; l++) {
        p = text.find('\n', p);
        if (p == std::string::npos) return -1;
        p++;
    }
    return (long)p;
}

std::string lineof(const std::string &text, int line) {
    long p = linestart(text, line);
    if (p < 0) return "";
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    if (e > (size_t)p && text[e - 1] == '\r') e--;
    return text.substr(p, e - p);
}

int linecount(const std::string &text) {
    int n = 1;
    for (char c : text)
        n += c == '\n';
    return n;
}

// UTF-16 units of the character whose first byte is b: two for one of four bytes, none for a
// byte that continues a character.
static int units(unsigned char b) { return b >= 0xF0 ? 2 : (b & 0xC0) == 0x80 ? 0 : 1; }

lspos tolsp(const std::string &text, int line, int col, bool utf8) {
    if (line < 1) return {0, 0};
    std::string l = lineof(text, line);
    int n = col - 1 < 0 ? 0 : col - 1;
    if (n > (int)l.size()) n = (int)l.size();
    if (utf8) return {line - 1, n};
    int u = 0;
    for (int i = 0; i < n; i++)
        u += units(l[i]);
    return {line - 1, u};
}

void fromlsp(const std::string &text, lspos p, bool utf8, int *line, int *col) {
    *line = p.line + 1;
    std::string l = lineof(text, *line);
    if (utf8) {
        *col = (p.character < (int)l.size() ? p.character : (int)l.size()) + 1;
        return;
    }
    int u = 0, i = 0;
    while (i < (int)l.size() && u + units(l[i]) <= p.character) {
        u += units(l[i]);
        i++;
        while (i < (int)l.size() && units(l[i]) == 0)
            i++;
    }
    *col = i + 1;
}

} // namespace lsp
