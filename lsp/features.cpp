// What the language server answers from an analysis: the names a position refers to, hover,
// definitions and references, the outline, semantic tokens and folding ranges. Positions
// here are the compiler's (lsp/lsp.h); the protocol's are made in main.cpp.
#include "lsp/features.h"

#include <algorithm>
#include <cstring>

#include "codegen/opcodes.h"
#include "lexer/tokens.h"

namespace lsp {

// Both ends of a place are inclusive, and columns count only on its first and last line. A span
// from 3:5 to 4:2 holds 3:90 and 4:2, but neither 3:4 nor 4:3.
static bool inside(const place &p, int line, int col) {
    if (line < p.line || line > p.endline) return false;
    if (line == p.line && col < p.col) return false;
    if (line == p.endline && col > p.endcol) return false;
    return true;
}

// Tokens put in by the layout rule and the end of input are passed over, since no text of the
// source stands for them. The pointer leads into a.tokens, so it is good only while that vector
// stays as it is; null means the position is on no token.
const token *tokenat(const analysis &a, int line, int col) {
    for (const token &t : a.tokens)
        if (!t.inserted && t.cls != 'e' && inside(t.at, line, col)) return &t;
    return nullptr;
}

// The definition with a body whose lines hold line, or -1 at the top level.
static int functionat(const analysis &a, int line) {
    int found = -1;
    for (int i = 0; i < (int)a.functions.size(); i++) {
        const function &f = a.functions[i];
        // Only lines are compared, and the last match wins: where one function ends on the line
        // another starts on, the line belongs to the later one.
        if (line >= f.head.line && line <= f.lastline) found = i;
    }
    return found;
}

// The definition a name of a function refers to: the first with a body, else the first head.
static int functionnamed(const analysis &a, const std::string &name) {
    int head = -1;
    for (int i = 0; i < (int)a.functions.size(); i++)
        if (a.functions[i].name == name) {
            // A body ends the search at once, even when heads without one came earlier; those only
            // leave the first of their indexes in head as the fallback.
            if (a.functions[i].body) return i;
            if (head < 0) head = i;
        }
    return head;
}

static int globalnamed(const analysis &a, const std::string &name) {
    for (int i = 0; i < (int)a.globals.size(); i++)
        if (a.globals[i].name == name) return i;
    return -1;
}

// The lookup order gives the scoping: parameters and locals of the enclosing function come first,
// then functions, then globals, so an inner name hides an outer one. Callers must check kind
// before using index or fn, as only the one that belongs to the kind is meaningful.
symbol resolve(const analysis &a, const token &t) {
    symbol s;
    if (t.cls != 'i') return s;
    s.name = t.text;
    int f = functionat(a, t.at.line);
    if (f >= 0) {
        const function &fn = a.functions[f];
        bool param = false, local = false;
        for (auto &p : fn.params)
            param = param || p == t.text;
        for (auto &l : fn.locals)
            local = local || l.name == t.text;
        // A name that is neither a function nor a global is a local of its function, even
        // before the map says so (the text does not compile yet).
        if (param || local ||
            (functionnamed(a, t.text) < 0 && globalnamed(a, t.text) < 0 && fn.body)) {
            // The map's locals can include the parameters, so a name found in both lists has to
            // count as a parameter.
            s.kind = param ? symPARAM : symLOCAL;
            s.fn = f;
            return s;
        }
    }
    // A failed search leaves -1 in index, and a name found nowhere is returned like that with its
    // kind unchanged.
    if ((s.index = functionnamed(a, t.text)) >= 0) {
        s.kind = symFUNCTION;
        return s;
    }
    if ((s.index = globalnamed(a, t.text)) >= 0) {
        s.kind = symGLOBAL;
        return s;
    }
    return s;
}

// Functions and globals are matched by name alone, parameters and locals also by their function,
// so an x in two functions is two symbols. An unresolved symbol equals nothing, not even itself.
static bool same(const symbol &x, const symbol &y) {
    return x.kind == y.kind && x.kind != symNONE && x.name == y.name &&
           (x.kind == symFUNCTION || x.kind == symGLOBAL || x.fn == y.fn);
}

// The end column is that of the last byte: a three-byte name at column 5 spans 5 to 7.
static place namespan(int line, int col, const std::string &name) {
    return {line, col, line, col + (int)name.size() - 1};
}

// The symbol must come from resolve on this same analysis, because its indexes are used unchecked.
// On false, *at is left as it was.
bool definition(const analysis &a, const symbol &s, place *at) {
    switch (s.kind) {
    case symFUNCTION: *at = a.functions[s.index].head; return true;
    case symGLOBAL: *at = a.globals[s.index].at; return true;
    case symPARAM:
    case symLOCAL: {
        const function &fn = a.functions[s.fn];
        for (auto &l : fn.locals)
            if (l.name == s.name) {
                *at = namespan(l.line, l.col, s.name);
                return true;
            }
        // Without the map: its first use in the function's lines.
        for (const token &t : a.tokens)
            if (t.cls == 'i' && t.text == s.name && t.at.line >= fn.head.line &&
                t.at.line <= fn.lastline) {
                *at = t.at;
                return true;
            }
        return false;
    }
    }
    return false;
}

std::vector<place> references(const analysis &a, const symbol &s, bool withdecl) {
    std::vector<place> r;
    place decl{};
    // For a local this place is its first use, so leaving out the declaration drops that use from
    // the list. When no definition is found, nothing is dropped.
    bool hasdecl = definition(a, s, &decl);
    for (const token &t : a.tokens) {
        if (t.cls != 'i' || t.inserted) continue;
        // Each name is resolved where it stands, rather than compared by spelling, which keeps out
        // a local that hides a global of the same name.
        if (!same(resolve(a, t), s)) continue;
        if (!withdecl && hasdecl && t.at.line == decl.line && t.at.col == decl.col) continue;
        r.push_back(t.at);
    }
    return r;
}

// The code words of the statement at (line, col): from the innermost statement word whose
// span holds it to the next statement; words of the line when no statement holds it.
std::vector<codeword> wordsat(const analysis &a, int line, int col) {
    std::vector<codeword> r;
    int best = -1;
    for (int i = 0; i < (int)a.words.size(); i++) {
        const codeword &w = a.words[i];
        if (!w.stmt || !inside(w.at, line, col)) continue;
        // The latest start is the innermost statement: with a loop from 3:1 to 5:2 and a statement
        // inside it at 4:5, position 4:6 picks the second. On equal starts the later word wins.
        if (best < 0 || w.at.line > a.words[best].at.line ||
            (w.at.line == a.words[best].at.line && w.at.col >= a.words[best].at.col))
            best = i;
    }
    if (best >= 0) {
        r.push_back(a.words[best]);
        for (int i = best + 1; i < (int)a.words.size() && !a.words[i].stmt; i++) {
            // A function's entry word carries no statement mark, so without this stop the last
            // statement of one function would run on into the next.
            if (a.words[i].text.compare(0, 4, "fun.") == 0) break;
            r.push_back(a.words[i]);
        }
        return r;
    }
    for (const codeword &w : a.words)
        if (w.at.line == line) r.push_back(w);
    return r;
}

// One line of a hover's listing: the address, the word as the listing shows it, its stack
// effect and what it does, from the instruction table.
static std::string wordline(const codeword &w) {
    // The instruction name is the part before the first dot; a word without a dot is taken whole,
    // since find then returns npos.
    std::string m = w.text.substr(0, w.text.find('.'));
    char buf[512];
    int op = -1;
    // The mnemonic table may have null entries, which must be skipped before comparing. If no
    // entry matches, op stays -1 and the line shows no effect.
    for (int i = 0; i < NOPCODES; i++)
        if (mnemonic[i] && m == mnemonic[i]) op = i;
    std::string effect;
    if (op >= 0 && opmeaning[op]) {
        auto n = [](int v) { return v == VARIES ? std::string("varies") : std::to_string(v); };
        effect = "pops " + n(oppops[op]) + ", pushes " + n(oppushes[op]) + ": " + opmeaning[op];
    }
    snprintf(buf, sizeof buf, "%-5d %-12s %s", w.addr, w.text.c_str(), effect.c_str());
    return buf;
}

// The answer has up to two parts, the symbol under the position and the code of its statement.
// Either can be missing, and an empty string means there is nothing to show.
std::string hovertext(const analysis &a, int line, int col) {
    std::string h;
    const token *t = tokenat(a, line, col);
    if (t) {
        symbol s = resolve(a, *t);
        char buf[512];
        switch (s.kind) {
        case symFUNCTION: {
            const function &fn = a.functions[s.index];
            std::string sig = fn.name + "(";
            for (size_t i = 0; i < fn.params.size(); i++)
                sig += (i ? ", " : "") + fn.params[i];
            sig += ")";
            snprintf(buf, sizeof buf, "function with %d parameter%s, defined at line %d",
                     fn.nparams, fn.nparams == 1 ? "" : "s", fn.head.line);
            h = "```\n" + sig + "\n```\n" + buf;
            // The code range is filled in from the map after a successful compile; until then
            // first is 0 and the range is left out.
            if (fn.first > 0)
                h += ", code " + std::to_string(fn.first) + " to " + std::to_string(fn.last);
            break;
        }
        case symGLOBAL: {
            const global &g = a.globals[s.index];
            // A size of 0 or more marks an array, a negative one a plain variable. An array of
            // size 10 is shown with elements 0 to 9.
            if (g.size >= 0)
                snprintf(buf, sizeof buf,
                         "array `%s[%d]`: %d elements (0 to %d), declared at line %d",
                         g.name.c_str(), g.size, g.size, g.size - 1, g.at.line);
            else
                snprintf(buf, sizeof buf, "global `%s`, declared at line %d", g.name.c_str(),
                         g.at.line);
            h = buf;
            break;
        }
        case symPARAM:
        case symLOCAL: {
            const function &fn = a.functions[s.fn];
            const localvar *v = nullptr;
            for (auto &l : fn.locals)
                if (l.name == s.name) v = &l;
            if (s.kind == symPARAM) {
                int k = 0;
                for (size_t i = 0; i < fn.params.size(); i++)
                    if (fn.params[i] == s.name) k = (int)i + 1;
                snprintf(buf, sizeof buf, "parameter `%s` of `%s` (%d of %d)", s.name.c_str(),
                         fn.name.c_str(), k, fn.nparams);
            } else
                snprintf(buf, sizeof buf, "local `%s` of `%s`", s.name.c_str(), fn.name.c_str());
            h = buf;
            // The frame offset comes from the map alone, so a text that does not compile gets just
            // the first part of the sentence.
            if (v) {
                snprintf(buf, sizeof buf, ", frame offset %d, %s at line %d, column %d", v->offset,
                         s.kind == symPARAM ? "named" : "first used", v->line, v->col);
                h += buf;
            }
            break;
        }
        case symNONE: break;
        }
    }
    std::vector<codeword> ws = wordsat(a, line, col);
    if (!ws.empty()) {
        if (!h.empty()) h += "\n\n";
        h += "```\n";
        for (const codeword &w : ws)
            h += wordline(w) + "\n";
        h += "```";
    }
    return h;
}

std::vector<outline> outlines(const analysis &a) {
    std::vector<outline> r;
    for (const global &g : a.globals)
        r.push_back({g.name + (g.size >= 0 ? "[" + std::to_string(g.size) + "]" : ""),
                     g.size >= 0 ? olARRAY : olVARIABLE,
                     g.at,
                     g.at,
                     {}});
    for (const function &fn : a.functions) {
        outline o{fn.name + "(", olFUNCTION, {}, fn.head, {}};
        for (size_t i = 0; i < fn.params.size(); i++)
            o.name += (i ? ", " : "") + fn.params[i];
        o.name += ")";
        // The range ends at the last byte of the function's last line, but at column 1 at least,
        // as columns start there even on an empty line.
        std::string last = lineof(a.text, fn.lastline);
        o.range = {fn.head.line, fn.head.col, fn.lastline,
                   (int)last.size() > 0 ? (int)last.size() : 1};
        // Locals appear as children only once a compile has supplied them.
        for (auto &l : fn.locals)
            o.children.push_back({l.name,
                                  olVARIABLE,
                                  namespan(l.line, l.col, l.name),
                                  namespan(l.line, l.col, l.name),
                                  {}});
        r.push_back(o);
    }
    // Globals and functions were gathered in two passes; sorting by start puts them back in source
    // order.
    std::sort(r.begin(), r.end(), [](const outline &x, const outline &y) {
        return x.range.line != y.range.line ? x.range.line < y.range.line
                                            : x.range.col < y.range.col;
    });
    return r;
}

std::vector<colour> colours(const analysis &a) {
    std::vector<colour> r;
    for (const token &t : a.tokens) {
        // A line of 0 means the token has no place in the source to colour.
        if (t.inserted || t.cls == 'e' || t.cls == 'x' || t.at.line == 0) continue;
        int type = stOPERATOR, mods = 0;
        switch (t.cls) {
        case 'k': type = stKEYWORD; break;
        case 'n': type = stNUMBER; break;
        case 's': type = stSTRING; break;
        case 'i': {
            symbol s = resolve(a, t);
            // Locals, globals and unresolved names all share the variable type; only globals are
            // told apart, by a modifier bit.
            type = s.kind == symFUNCTION ? stFUNCTION
                   : s.kind == symPARAM  ? stPARAMETER
                                         : stVARIABLE;
            if (s.kind == symGLOBAL) mods |= 1 << smGLOBAL;
            place d;
            // The definition is tested first because d holds a place only when it returns true.
            if (definition(a, s, &d) && d.line == t.at.line && d.col == t.at.col)
                mods |= 1 << smDECLARATION;
            break;
        }
        }
        r.push_back({t.at, type, mods});
    }
    return r;
}

// Only braces inserted by the layout rule open and close folds; braces written in the source count
// as ordinary tokens. A block still open when the tokens end gives no fold.
std::vector<std::pair<int, int>> folds(const analysis &a) {
    std::vector<std::pair<int, int>> r;
    const std::vector<token> &t = a.tokens;
    std::vector<std::pair<int, int>> open; // the line a block's head is on, and its last line
    int lastreal = 0;
    for (const token &k : t) {
        if (k.code == tkLBRACE && k.inserted) {
            // An inserted brace has no line of its own to use, so the block starts on the line of
            // the last real token, its head.
            open.push_back({lastreal, lastreal});
        } else if (k.code == tkRBRACE && k.inserted) {
            if (open.empty()) continue;
            auto b = open.back();
            open.pop_back();
            // A block that ends on its head's line has nothing to fold.
            if (b.second > b.first) r.push_back(b);
            if (!open.empty() && b.second > open.back().second) open.back().second = b.second;
        } else if (!k.inserted && k.at.endline > 0) {
            lastreal = k.at.endline;
            if (!open.empty()) open.back().second = lastreal;
        }
    }
    // Inner blocks close first, so sorting is needed to list the folds by head line.
    std::sort(r.begin(), r.end());
    return r;
}

} // namespace lsp
