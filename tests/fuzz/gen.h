// Input makers for the fuzz test: a seeded random generator, random programs in the
// language, inputs that push each limit, and mutations of sources and object files.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "codegen/opcodes.h"

namespace gen {

// splitmix64: small, fast, and the same sequence everywhere for one seed.
struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed) {}
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 0 ? 0 : (int)(next() % (uint64_t)n); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T> const T &pick(const std::vector<T> &v) { return v[below((int)v.size())]; }
};

struct progmaker {
    rng &r;
    std::string out;
    std::vector<std::string> globals, arrays, funs;
    std::vector<int> nparams;
    std::vector<std::string> locals;
    int depth = 0;
    // sound: only what compiles: numbers a word's argument holds, no empty string nor one
    // across lines, each function called with its own count of arguments, syscall and run
    // only once they are declared, a service's value only where it has one. The runs still
    // go anywhere: processes started at any address, reads past the input, calls to the limit.
    bool sound = false;
    // within (sound too): every address a program reads or writes through lies inside the
    // object it was made from, as stackvm --check wants it: an element's index is a number
    // inside its array, `*` is taken only of an array or an address made by `&`, a string
    // printed by service 6 is a literal, processes start only through run, and every
    // function returns a value on every path (a call in an expression of one that returns
    // none takes a word of its caller's stack for its value, and the words after it are off
    // by one).
    bool within = false;
    bool builtins = false;  // syscall and run are declared
    std::vector<int> sizes; // of the arrays
    // within: the pointers a function may read and write through, set once at its start (a
    // local, or a global that main sets) and not otherwise assigned: each one's words from
    // lo to hi around where it points lie inside its object; a string's are read only.
    struct pointer {
        std::string name;
        int lo, hi;
        bool readonly;
    };
    std::vector<pointer> pointers, globalpointers;

    explicit progmaker(rng &g, bool s = false, bool w = false) : r(g), sound(s || w), within(w) {}

    // element: an element of array k inside it, its index a number or an expression whose
    // value is made that number.
    std::string element(int k, int d) {
        std::string n = std::to_string(r.below(sizes[k]));
        if (r.chance(50)) n = "(" + expr(d + 1) + ") * 0 + " + n;
        return arrays[k] + "[" + n + "]";
    }
    int anyarray() { return r.below((int)arrays.size()); }
    // through: a word through one of the pointers, "" when there is none to write.
    std::string through(int d, bool write) {
        std::vector<const pointer *> v;
        for (const pointer &p : pointers)
            if (!write || !p.readonly) v.push_back(&p);
        if (v.empty()) return "";
        const pointer &p = *v[r.below((int)v.size())];
        int k = p.lo + r.below(p.hi - p.lo + 1);
        if (k == 0 && r.chance(40)) return write ? "*" + p.name : "(*" + p.name + ")";
        std::string n = std::to_string(k < 0 ? -k : k);
        if (r.chance(30)) n = "(" + expr(d + 1) + ") * 0 + " + n;
        return p.name + "[" + (k < 0 ? "0 - (" + n + ")" : n) + "]";
    }
    // aim: a pointer's first value and its range: an element, an array, a string or (for a
    // local pointer, which dies with the local's frame) a variable.
    pointer aim(const std::string &name, std::string *value, bool local) {
        int kind = r.below(arrays.empty() ? 2 : 4);
        if (kind == 1 && !local) kind = 0;
        if (kind == 0) {
            std::string s = str();
            *value = s;
            return {name, 0, (int)s.size() - 2, true}; // its characters as written, and its 0
        }
        if (kind == 1) {
            *value = "&" + var();
            return {name, 0, 0, false};
        }
        int a = anyarray(), j = kind == 2 ? 0 : r.below(sizes[a]);
        *value = kind == 2 ? arrays[a] : "&" + arrays[a] + "[" + std::to_string(j) + "]";
        return {name, -j, sizes[a] - 1 - j, false};
    }

    std::string number() {
        static const std::vector<std::string> odd = {
            "0",       "1",       "2",          "7",          "10",          "255",
            "8388607", "8388608", "2147483647", "2147483648", "99999999999", "007"};
        if (r.chance(8)) {
            const std::string &n = r.pick(odd);
            return sound && std::stoll(n) > 8388607 ? "8388607" : n;
        }
        return std::to_string(r.below(r.chance(80) ? 20 : 100000));
    }
    std::string str() {
        static const std::vector<std::string> s = {"\"hi\"", "\"a b\\n\"",      "\"x\"", "\"\\t\"",
                                                   "\"\"",   "\"line\nbreak\"", "\"%d\""};
        const std::string &t = r.pick(s);
        return sound && (t == "\"\"" || t.find('\n') != std::string::npos) ? "\"x\"" : t;
    }
    std::string var() {
        if (!locals.empty() && r.chance(60)) return r.pick(locals);
        if (!globals.empty() && r.chance(50)) return r.pick(globals);
        std::string n = "v" + std::to_string(r.below(6));
        locals.push_back(n);
        return n;
    }
    // call: a call in an expression (d > 0 or value) or as a statement.
    std::string call(int d, bool value = true) {
        std::string a;
        int k = funs.empty() ? 0 : r.below((int)funs.size());
        std::string f = funs.empty() ? "main" : funs[k];
        int n = funs.empty() ? 0 : nparams[k];
        if (sound && builtins && !value && r.chance(20)) {
            // Processes often, each computing its arguments' calls.
            f = "run";
        } else if (r.chance(10) && (!sound || builtins)) {
            f = "syscall";
            n = 1 + r.below(2);
            static const std::vector<int> services = {1, 2, 3, 4, 6, 13, 14, 15, 16};
            int k = r.chance(80) ? r.pick(services) : r.below(20);
            if (sound) {
                // A service with a value in an expression, one without as a statement, and
                // the arguments it takes.
                static const std::vector<int> gives = {3, 4, 16}, takes = {1, 2, 6, 14};
                static const std::vector<int> none = {13, 15};
                k = value ? r.pick(gives) : r.chance(80) ? r.pick(takes) : r.pick(none);
                n = k == 13 || k == 15 || value ? 1 : 2;
            }
            a = std::to_string(k);
            if (n > 1) a += ", ";
            n--;
        } else if (r.chance(5) && (!sound || (builtins && !value))) {
            f = "run";
        }
        if (r.chance(10) && !sound) n += r.below(3) - 1;
        bool string = within && f == "syscall" && a == "6, ";
        if (within && f == "syscall" && a == "14, ") a = "2, "; // a process only through run
        for (int i = 0; i < n; i++)
            a += (i ? ", " : "") + (string ? str() : expr(d + 1));
        return f + "(" + a + ")";
    }
    std::string primary(int d) {
        int k = r.below(d > 3 ? 3 : 7);
        switch (k) {
        case 0: return number();
        case 1: return var();
        case 2:
            if (within && !pointers.empty() && r.chance(40)) return through(d, false);
            if (within && !arrays.empty()) return element(anyarray(), d);
            if (!arrays.empty()) return r.pick(arrays) + "[" + expr(d + 1) + "]";
            return var();
        case 3: return "(" + expr(d + 1) + ")";
        case 4: return call(d);
        case 5:
            if (within && r.chance(20)) return str();
            if (within) return arrays.empty() ? number() : element(anyarray(), d);
            return r.chance(20) ? str() : var() + "[" + number() + "]";
        default: return number();
        }
    }
    std::string unary(int d) {
        switch (r.below(10)) {
        case 0: return "-" + primary(d);
        case 1: return "!" + primary(d);
        case 2:
            if (within) {
                if (arrays.empty() || r.chance(30)) return "*(&" + var() + ")";
                int k = anyarray();
                return r.chance(50) ? "*" + arrays[k] : "*(&" + element(k, d) + ")";
            }
            return "*" + primary(d);
        case 3:
            return "&" +
                   (arrays.empty() || r.chance(50) ? var() : r.pick(arrays) + "[" + number() + "]");
        default: return primary(d);
        }
    }
    std::string expr(int d) {
        static const std::vector<std::string> ops = {
            "+", "-", "*", "/", "==", "!=", "<", "<=", ">", ">=", "&&", "||"};
        std::string e = unary(d);
        int n = d > 4 ? 0 : r.below(4);
        for (int i = 0; i < n; i++)
            e += " " + r.pick(ops) + " " + unary(d + 1);
        return e;
    }
    void line(int ind, const std::string &s) { out += std::string(ind, ' ') + s + "\n"; }
    void block(int ind, int n) {
        for (int i = 0; i < n; i++)
            stmt(ind);
    }
    void stmt(int ind) {
        int k = r.below(depth > 3 ? 5 : 9);
        switch (k) {
        case 0:
        case 1: line(ind, var() + " = " + expr(0)); break;
        case 2:
            if (within && r.chance(40) && !through(0, true).empty())
                line(ind, through(0, true) + " = " + expr(0));
            else if (within && !arrays.empty())
                line(ind, element(anyarray(), 0) + " = " + expr(0));
            else if (within)
                line(ind, var() + " = " + expr(0));
            else if (!arrays.empty())
                line(ind, r.pick(arrays) + "[" + expr(1) + "] = " + expr(0));
            else
                line(ind, "*" + var() + " = " + expr(0));
            break;
        case 3: {
            std::string items = r.chance(40) ? str() : expr(0);
            if (r.chance(40)) items += ", " + (r.chance(50) ? str() : expr(0));
            line(ind, "print(" + items + ")");
            break;
        }
        case 4: line(ind, call(0, false)); break;
        case 5:
        case 6: {
            depth++;
            line(ind, "if (" + expr(0) + ")");
            block(ind + 2, 1 + r.below(3));
            if (r.chance(40)) {
                line(ind, "else");
                block(ind + 2, 1 + r.below(2));
            }
            depth--;
            break;
        }
        case 7: {
            // A loop that ends: a fresh counter runs up to a small bound.
            depth++;
            std::string c = "c" + std::to_string(depth);
            locals.push_back(c);
            line(ind, c + " = 0");
            line(ind, "while (" + c + " < " + std::to_string(r.below(12)) + ")");
            block(ind + 2, 1 + r.below(2));
            line(ind + 2, c + " = " + c + " + 1");
            depth--;
            break;
        }
        default: line(ind, r.chance(70) || within ? "return " + expr(0) : "return"); break;
        }
    }
    // program: a few globals and arrays, some functions, main last; often with the two
    // functions that make `syscall` and `run` work, so that programs start processes.
    std::string program(int nfuns) {
        if (r.chance(40)) {
            builtins = true;
            line(0, "syscall()");
            line(0, "run(a)");
            line(2,
                 r.chance(90) || within ? "syscall(14, a)" : "syscall(14, a + " + number() + ")");
        }
        int ng = r.below(4);
        for (int i = 0; i < ng; i++) {
            globals.push_back("g" + std::to_string(i));
            line(0, globals.back());
        }
        int na = r.below(3);
        for (int i = 0; i < na; i++) {
            arrays.push_back("a" + std::to_string(i));
            sizes.push_back(1 + r.below(20));
            line(0, arrays.back() + "[" + std::to_string(sizes.back()) + "]");
        }
        for (int i = within ? r.below(3) : 0; i > 0; i--) {
            globalpointers.push_back({"gq" + std::to_string(i), 0, 0, false});
            line(0, globalpointers.back().name);
        }
        for (int f = 0; f <= nfuns; f++) {
            bool ismain = f == nfuns;
            std::string name = ismain ? "main" : "f" + std::to_string(f);
            int np = ismain ? 0 : r.below(4);
            std::string head = name + "(";
            locals.clear();
            for (int i = 0; i < np; i++) {
                head += (i ? ", " : "") + ("p" + std::to_string(i));
                locals.push_back("p" + std::to_string(i));
            }
            line(0, head + ")");
            funs.push_back(name);
            nparams.push_back(np);
            if (r.chance(5) && !sound) continue; // a head alone: declared, never defined
            pointers.clear();
            if (within && ismain)
                for (pointer &g : globalpointers) {
                    std::string v;
                    g = aim(g.name, &v, false);
                    line(2, g.name + " = " + v);
                }
            for (int i = within ? r.below(3) : 0; i > 0; i--) {
                std::string v;
                pointers.push_back(aim("q" + std::to_string(i), &v, true));
                line(2, pointers.back().name + " = " + v);
            }
            if (within)
                pointers.insert(pointers.end(), globalpointers.begin(), globalpointers.end());
            // A sound main with run declared starts a process or two at once, so that the
            // processes run beside it from its first steps.
            for (int k = sound && ismain && builtins && f > 0 ? 1 + r.below(2) : 0; k > 0; k--) {
                int g = r.below(f);
                std::string args;
                for (int i = 0; i < nparams[g]; i++)
                    args += (i ? ", " : "") + expr(1);
                line(2, "run(" + funs[g] + "(" + args + "))");
            }
            block(2, 1 + r.below(5));
            if (within) line(2, "return " + expr(0));
        }
        return out;
    }
};

inline std::string program(rng &r, int nfuns, bool sound = false, bool within = false) {
    progmaker m(r, sound, within);
    return m.program(nfuns);
}

// stress: an input that pushes one limit of the compiler, near and past it.
inline std::string stress(rng &r) {
    std::string s;
    int k = r.below(16);
    auto fill = [&](const std::string &unit, size_t upto) {
        while (s.size() + unit.size() <= upto)
            s += unit;
    };
    size_t cap = 9000 + r.below(1002); // sometimes a little over 10000
    switch (k) {
    case 0: { // deep parentheses, balanced or not
        int n = 50 + r.below(4990);
        s = "main()\n  x = ";
        s += std::string(n, '(') + "1";
        s += std::string(r.chance(70) ? n : r.below(n + 1), ')');
        s += "\n";
        break;
    }
    case 1: { // deep indentation: each line one column deeper
        s = "main()\n";
        int n = 90 + r.below(20);
        for (int i = 1; i <= n && s.size() < 9900; i++)
            s += std::string(i + 1, r.chance(90) ? ' ' : '\t') +
                 (r.chance(50) ? "if (1)\n" : "while (0)\n");
        s += std::string(n + 3, ' ') + "print(1)\n";
        break;
    }
    case 2: { // long names, numbers and strings around the 255/256 and 31/32 limits
        int n = 28 + r.below(6);
        if (r.chance(50)) n = 250 + r.below(10);
        s = "main()\n  " + std::string(n, 'a') + " = " + std::string(1 + r.below(300), '9') + "\n";
        s += "  print(\"" + std::string(r.chance(50) ? 250 + r.below(10) : 1 + r.below(5000), 'z') +
             "\")\n";
        break;
    }
    case 3: // one long line of sums
        s = "main()\n  print(1";
        fill("+1", cap - 3);
        s += ")\n";
        break;
    case 4: // binary bytes
        for (size_t i = 0, n = r.below(10001); i < n; i++)
            s += (char)r.below(256);
        break;
    case 5: { // many functions, past the symbol table
        int n = 400 + r.below(200);
        for (int i = 0; i < n && s.size() < cap - 20; i++)
            s += "f" + std::to_string(i) + "()\n print(" + std::to_string(i) + ")\n";
        s += "main()\n f1()\n";
        break;
    }
    case 6: { // many locals
        s = "main()\n";
        int n = 90 + r.below(20);
        for (int i = 0; i < n; i++)
            s += "  l" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        break;
    }
    case 7: { // many globals and big arrays near the end of global data
        int n = r.below(600);
        for (int i = 0; i < n; i++)
            s += "g" + std::to_string(i) + "\n";
        s += "big[" + std::to_string(1000 - n + r.below(3) - 1) + "]\nmain()\n  print(1)\n";
        break;
    }
    case 8: // string literals filling the data area
        s = "main()\n";
        fill("  print(\"" + std::string(40 + r.below(60), 's') + "\")\n", cap);
        break;
    case 9: // code buffer: negations give three words for two bytes
        s = "main()\n  x = 0";
        fill(r.chance(50) ? "-1" : "+x*x", cap - 1);
        s += "\n";
        break;
    case 10: // nested calls and parser stack depth
        s = "f(a)\n  return a\nmain()\n  print(";
        for (int i = 0, n = 20 + r.below(80); i < n; i++)
            s += "f(";
        s += "1";
        s += std::string(r.below(100), ')');
        s += ")\n";
        break;
    case 11: // exactly 10000 bytes, or 10001
        s = "main()\n  print(1)\n//";
        s += std::string(10000 - s.size() - 1 + r.below(2), 'c');
        s += "\n";
        break;
    case 12: // empty, blank or comment-only sources
        s = r.pick(std::vector<std::string>{"", "\n", "   ", "// x", "\n\n\n  \n", "\"", "\"\"",
                                            "main", "main(", "main()", "main()\n", "\xff",
                                            std::string(1, '\0'), "main()\r\n  print(1)\r\n"});
        break;
    case 13: { // many statements in one function, deep if nesting by one space
        s = "main()\n";
        fill("  x = x + 1\n  if (x)\n   print(x)\n", cap);
        break;
    }
    case 14: { // long chains of && and || and comparisons
        s = "main()\n  x = 1";
        static const std::vector<std::string> ops = {" && x", " || 0", " < 2", " == 1", " != x"};
        while (s.size() < cap - 10)
            s += r.pick(ops);
        s += "\n";
        break;
    }
    default: { // a big generated program
        rng g(r.next());
        s = program(g, 30 + r.below(60));
        if (s.size() > cap) s.resize(cap);
        break;
    }
    }
    return s;
}

// mutate: a few random edits of a source text.
inline std::string mutate(rng &r, std::string s, const std::vector<std::string> &pool) {
    static const std::vector<std::string> toks = {
        "(",    ")",     "[",      "]",     "{",       "}",          ",",    ";",
        "=",    "==",    "!=",     "<",     "<=",      ">",          ">=",   "&&",
        "||",   "&",     "|",      "!",     "*",       "/",          "+",    "-",
        "%",    "\"",    "\n",     "\n  ",  "\n    ",  "\t",         " ",    "if",
        "else", "while", "return", "print", "syscall", "run",        "main", "x",
        "f(",   "//",    "0",      "1",     "8388608", "2147483648", "\xff", std::string(1, '\0'),
        "\r"};
    int n = 1 + r.below(r.chance(20) ? 20 : 4);
    for (int i = 0; i < n; i++) {
        size_t at = s.empty() ? 0 : r.below((int)s.size() + 1);
        switch (r.below(8)) {
        case 0:
            if (!s.empty() && at < s.size()) s[at] = (char)(s[at] ^ (1 << r.below(8)));
            break;
        case 1: s.insert(at, 1, (char)r.below(256)); break;
        case 2:
        case 3: s.insert(at, r.pick(toks)); break;
        case 4: s.erase(at, r.below(8)); break;
        case 5: { // copy a piece of the text somewhere else
            if (s.empty()) break;
            size_t from = r.below((int)s.size());
            std::string piece = s.substr(from, r.below(200));
            s.insert(at, piece);
            break;
        }
        case 6: { // splice in a piece of another seed
            if (pool.empty()) break;
            const std::string &o = r.pick(pool);
            if (o.empty()) break;
            size_t from = r.below((int)o.size());
            s.insert(at, o.substr(from, r.below(300)));
            break;
        }
        default: { // re-indent a line
            size_t ls = s.rfind('\n', at == 0 ? 0 : at - 1);
            ls = ls == std::string::npos ? 0 : ls + 1;
            if (r.chance(50))
                s.insert(ls, std::string(1 + r.below(4), ' '));
            else
                while (ls < s.size() && s[ls] == ' ' && r.chance(70))
                    s.erase(ls, 1);
            break;
        }
        }
    }
    if (s.size() > 10001) s.resize(10000 + r.below(2));
    return s;
}

// mutateobj: edits of an object file's text, mostly to its numbers, so that the loader and
// the interpreter meet every kind of bad header, count, word and symbol line.
inline std::string mutateobj(rng &r, std::string s) {
    static const std::vector<std::string> nums = {
        "0",       "1",       "-1",   "2",           "3",          "1999",       "2000",
        "2001",    "255",     "256",  "-2147483648", "2147483647", "2147483648", "99999999999",
        "1048576", "1048577", "4999", "5000",        "5678920",    "13",         "6",
        "7",       "32",      "38",   "20",          "-8388608",   "8388607",    "x",
        "",        " ",       "\n"};
    int n = 1 + r.below(r.chance(20) ? 12 : 3);
    for (int i = 0; i < n; i++) {
        if (s.empty()) s = "5678920\n";
        size_t at = r.below((int)s.size());
        switch (r.below(7)) {
        case 0:
        case 1:
        case 2: { // replace the number at a place
            size_t b = at, e = at;
            while (b > 0 && s[b - 1] != ' ' && s[b - 1] != '\n')
                b--;
            while (e < s.size() && s[e] != ' ' && s[e] != '\n')
                e++;
            std::string v =
                r.chance(50) ? r.pick(nums) : std::to_string((int32_t)(r.next() >> r.below(33)));
            if (r.chance(30)) { // an instruction word: an opcode and a small argument
                int32_t arg = r.below(64) - 32;
                v = std::to_string((int32_t)(((uint32_t)arg << 8) | (uint32_t)r.below(50)));
            }
            s.replace(b, e - b, v);
            break;
        }
        case 3: s.erase(at, r.below(20)); break;
        case 4: s.insert(at, s.substr(r.below((int)s.size()), r.below(40))); break;
        case 5: s[at] = (char)r.below(256); break;
        default: s.resize(at); break;
        }
    }
    return s;
}

// mutatemap: edits of a map's text, mostly of its records and their numbers (edge values,
// signs, twenty digits), lines repeated, moved, dropped or made long, so that every limit of
// a map's readers is met, with the object record, and so the reader's checks, kept mostly.
inline std::string mutatemap(rng &r, const std::string &text) {
    static const std::vector<std::string> nums = {
        "0",          "1",          "2",          "3",          "-1",
        "7",          "999999999",  "1000000000", "2147483647", "2147483648",
        "4294967296", "9999999999", "00",         "01",         "99999999999999999999",
        "-0",         "+1",         "1e3",        "",           "18446744073709551616"};
    static const std::vector<std::string> kinds = {"map", "object", "file", "src",  "word",
                                                   "fun", "local",  "end",  "note", ""};
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        lines.push_back(text.substr(at, e - at));
        at = e + 1;
    }
    if (lines.empty()) lines.push_back("map 1");
    int n = 1 + r.below(r.chance(20) ? 12 : 3);
    for (int i = 0; i < n; i++) {
        size_t l = r.below((int)lines.size());
        std::string &line = lines[l];
        switch (r.below(10)) {
        case 0:
        case 1:
        case 2: { // a field made another number
            std::vector<size_t> starts;
            for (size_t p = 0; p < line.size(); p++)
                if (line[p] == ' ') starts.push_back(p + 1);
            if (starts.empty()) break;
            size_t from = r.pick(starts), to = line.find(' ', from);
            if (to == std::string::npos) to = line.size();
            line.replace(from, to - from, r.pick(nums));
            break;
        }
        case 3: // a record's kind changed
            line = r.pick(kinds) + line.substr(std::min(line.size(), line.find(' ')));
            break;
        case 4: // a line repeated, up to thousands of times
            lines.insert(lines.begin() + (long)l,
                         (size_t)(r.chance(20) ? r.below(20000) : 1 + r.below(3)),
                         std::string(line));
            break;
        case 5: lines.erase(lines.begin() + (long)l); break;
        case 6: std::swap(line, lines[r.below((int)lines.size())]); break;
        case 7: // a long line
            line += std::string((size_t)(r.chance(50) ? 9990 + r.below(30) : r.below(300)), 'x');
            break;
        case 8: // a byte changed
            if (!line.empty()) line[r.below((int)line.size())] = (char)r.below(256);
            break;
        default: // a blank added or doubled
            line.insert((size_t)r.below((int)line.size() + 1), " ");
            break;
        }
        if (lines.empty()) lines.push_back("");
    }
    std::string out;
    for (auto &line : lines)
        out += line + "\n";
    if (r.chance(10)) out.resize((size_t)r.below((int)out.size() + 1)); // cut short
    return out;
}

// rawobj: an object file of machine words as no compiler writes them: runs of the words that
// loops, conditions, indexing and calls are made of, with operands at the edges of what
// the machine accepts (frame offsets around the stack's first address, addresses around
// the end of memory, jumps and calls inside and outside the code), and pops below the
// stack now and then. For the differential test of the machine's fast path, which fuses
// such runs.
inline std::string rawobj(rng &r) {
    int n = 8 + r.below(r.chance(20) ? 300 : 60);
    std::vector<int32_t> w = {encode(opcall, 3), encode(opsys, 13),
                              encode(opfun, 1 + r.below(r.chance(10) ? 40 : 5))};
    // The stack starts at 2003, above the data: offsets about there meet the lowest address
    // (main's fp is 2003 and up), and memory sizes of the runs are a little above it.
    auto offset = [&]() -> int32_t {
        static const int32_t edge[] = {0,    -1,   2000, 2001,    2002,    2003,
                                       2004, 2005, 2008, 8388607, -8388608};
        return r.chance(75) ? 1 + r.below(6) : edge[r.below(11)];
    };
    auto address = [&]() -> int32_t {
        static const int32_t edge[] = {0,    1000, 1999,  2000,  2001,    2099,    2100,
                                       4999, 5000, 65535, 65536, 1048575, 1048576, -1};
        return edge[r.below(14)];
    };
    // depth: the words on the stack along the straight line, so that most words find the
    // operands they pop and a run goes on long enough to meet the runs after it.
    int depth = 0;
    std::vector<int> funs = {3};
    // emit: word o with an argument of its kind; false (nothing written) when it would pop
    // more than the stack holds, mostly.
    auto emit = [&](int o) {
        int32_t a = 0;
        int at = (int)w.size() + 1;
        switch (o) {
        case opget:
        case opput:
        case opinc:
        case opdec:
        case opref: a = offset(); break;
        case oplit:
            a = r.chance(70) ? r.below(12) - 2 : address();
            if (r.chance(5)) a = r.chance(50) ? WORD_ARG_MAX : WORD_ARG_MIN;
            break;
        case opld:
        case opst: a = address(); break;
        case opjt:
        case opjf:
        case opjmp:
            // Mostly forward and short; now and then back, or out of the code.
            a = r.chance(80) ? 1 + r.below(8) : r.chance(70) ? -r.below(12) : n + 5 - at;
            break;
        case opcall:
            a = r.chance(90) ? (r.chance(70) ? r.pick(funs) : 3 + r.below(n))
                             : (r.chance(50) ? n + 1 : 0);
            break;
        case opret: a = offset(); break;
        case opfun: a = r.below(6) - (r.chance(5) ? 3 : 0); break;
        case opsys: {
            static const int32_t svc[] = {1, 2, 6, 6, 16, 15, 3, 4, 99};
            a = svc[r.below(9)];
            break;
        }
        default: break;
        }
        bool sysout = o == opsys && (a == 1 || a == 2 || a == 6);
        bool sysin = o == opsys && (a == 3 || a == 4 || a == 16);
        int pops = o == opstx                                             ? 3
                   : o == opadd || o == opsub || o == opmul || o == opdiv ? 2
                   : o == opmod || o == opand || o == opldx               ? 2
                   : o >= opeq && o <= opgt                               ? 2
                   : o == opput || o == opst || o == opjt || o == opjf    ? 1
                   : o == opnot || sysout                                 ? 1
                                                                          : 0;
        int pushes = o == opget || o == oplit || o == opld || o == opref || sysin ? 1
                     : pops == 2 || o == opnot                                    ? 1
                     : o == opfun                                                 ? a - 1
                                                                                  : 0;
        if (pops > depth && r.chance(90)) return false;
        depth = o == opret ? 0 : depth - pops + pushes;
        if (depth < 0) depth = 0;
        if (o == opfun) funs.push_back(at);
        w.push_back(encode(o, a));
        return true;
    };
    static const int single[] = {opget, oplit,  opld,  opput, opst,  opinc, opdec, opref,
                                 opadd, opsub,  opmul, opdiv, opmod, opeq,  opne,  oplt,
                                 ople,  opgt,   opge,  opnot, opldx, opstx, opjt,  opjf,
                                 opjmp, opcall, opret, opfun, opsys, opand};
    static const int operand[] = {opget, opget, oplit, opld};
    static const int binary[] = {opadd, opsub, opmul, opeq,  opne,  oplt,
                                 ople,  opgt,  opge,  opldx, opdiv, opmod};
    static const int after[] = {opput, opst, opret, opjt, opjf, opsys, opnot};
    auto one = [&](const int *v, int k) { return v[r.below(k)]; };
    while ((int)w.size() < n) {
        // The shapes of statements and conditions: operands, an operator, what takes its
        // value; a loop's step and test; an indexed store; a call with its arguments.
        switch (r.below(8)) {
        case 0:
        case 1: emit(one(single, 30)); break;
        case 2:
        case 3:
            for (int k = r.below(3); k > 0; k--)
                emit(one(operand, 4));
            emit(one(binary, 12));
            if (r.chance(70)) emit(one(after, 7));
            break;
        case 4:
            emit(r.chance(70) ? opinc : opdec);
            emit(opget);
            emit(one(operand, 4));
            emit(one(binary, 9));
            emit(r.chance(80) ? opjt : opjf);
            break;
        case 5:
            for (int k = 2 + r.below(2); k > 0; k--)
                emit(one(operand, 4));
            if (r.chance(40)) emit(opldx);
            emit(opstx);
            break;
        case 6:
            for (int k = r.below(4); k > 0; k--)
                emit(one(operand, 4));
            emit(opcall);
            if (r.chance(50)) emit(opput);
            break;
        default:
            // a && b: a jf over b to a lit 0, b's jmp to the jt after it.
            emit(one(operand, 4));
            emit(one(operand, 4));
            emit(one(binary, 9));
            w.push_back(encode(opjf, 5));
            emit(one(operand, 4));
            emit(one(binary, 9));
            w.push_back(encode(opjmp, 2));
            w.push_back(encode(oplit, 0));
            depth = depth > 0 ? depth - 1 : 0;
            emit(r.chance(80) ? opjt : opjf);
            break;
        }
        if (r.chance(4)) emit(opfun);
    }
    if (r.chance(60)) w.push_back(encode(opret, 1 + r.below(4)));
    std::string s = "5678920\n1 " + std::to_string(w.size()) + "\n";
    for (int32_t x : w)
        s += std::to_string(x) + "\n";
    // A few data words, a string of "hi", so that sys 6 and the loads find something.
    s += "2000 2002\n104 105 0\n1\nmain 6 3 0 0\n";
    return s;
}

// wordsobj: forty random words after main's fun, biased toward pushes, loop tests (get, get
// or lit, a comparison, jt or jf) and real opcodes with small arguments, so that jumps, calls
// and frames often land inside the program and run a while; now and then an opcode that the
// loader refuses or a wide argument. A string "hi\\n" and a global a to read.
inline std::string wordsobj(rng &r) {
    static const int ops[] = {oplit,  oplit, oplit, opget, opget, opref, opref, opadd,
                              opsub,  opmul, opdiv, opmod, opnot, opeq,  oplt,  opldx,
                              opstx,  opret, opput, opld,  opst,  opjmp, opjt,  opjf,
                              opcall, opinc, opdec, opsys, opfun, opand};
    static const int odd[] = {oparray, opcallsym, 0, 15, 200};
    static const int32_t services[] = {1, 2, 3, 4, 6, 13, 5};
    std::vector<int32_t> w = {encode(opcall, 3), encode(opsys, 13), encode(opfun, 5)};
    for (int i = 0; i < 40; i++) {
        if (r.below(8) == 0) {
            w.push_back(encode(opget, r.below(7) - 1));
            w.push_back(encode(r.below(2) ? opget : oplit, r.below(7) - 1));
            w.push_back(encode(opeq + r.below(6), 0));
            w.push_back(encode(r.below(2) ? opjt : opjf, r.below(13) - 8));
            continue;
        }
        int op =
            r.below(40) ? ops[r.below((int)std::size(ops))] : odd[r.below((int)std::size(odd))];
        int32_t a = r.below(10) == 0 ? r.below(1 << 23) - (1 << 22) : r.below(13) - 4;
        if (op == opsys) a = services[r.below((int)std::size(services))];
        if (op == opcall) a = r.below(45);
        w.push_back(encode(op, a));
    }
    std::string s = "5678920\n1 " + std::to_string(w.size()) + "\n";
    for (int32_t x : w)
        s += std::to_string(x) + "\n";
    s += "2000 2004\n104 105 92 110 0\n2\nmain 6 3 0 0\na 3 1000 4 0\n";
    return s;
}

} // namespace gen
