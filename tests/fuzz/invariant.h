// What every run of compile and of stackvm must look like, whatever the input: the checks
// shared by the deterministic fuzz test (fuzzcheck) and the AFL harnesses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/opcodes.h"
#include "output/mapformat.h"

namespace inv {

inline bool isdigits(const std::string &s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

inline bool isname(const std::string &s) {
    if (s.empty() || s.size() > 31) return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// The messages fatal can be called with; anything else in a framed line is a fault.
inline bool knownmessage(const std::string &m) {
    static const char *const msgs[] = {
        "argument out of range",
        "code buffer full",
        "dovar: expect variable",
        "duplicate formal parameters",
        "genex: expect number",
        "genex: expect operator",
        "global data overflows string area",
        "global symbol table full",
        "identifier too long",
        "identifier type mismatch",
        "indentation too deep",
        "local symbol table full",
        "number too large",
        "operator stack overflow",
        "operator stack underflow",
        "out of data area",
        "out of memory cell",
        "parser stack overflow",
        "parser stack underflow",
        "redefine global name",
        "string stack overflow",
        "string stack underflow",
        "syntax",
        "unknown function",
        "unknown token",
    };
    for (const char *k : msgs)
        if (m == k) return true;
    if (m.rfind("missing tk", 0) == 0) {
        for (size_t i = 10; i < m.size(); i++)
            if (m[i] < 'A' || m[i] > 'Z') return false;
        return m.size() > 10;
    }
    if (m.rfind("undefined function ", 0) == 0) return isname(m.substr(19));
    return false;
}

// framedat: does out[p..] hold exactly one framed line "line N near 'T' : MSG\n"? The near
// text T is a token text: at most 255 bytes, no quote, no NUL, line breaks allowed.
inline bool framedat(const std::string &out, size_t p) {
    if (out.compare(p, 5, "line ") != 0) return false;
    size_t q = p + 5, d = q;
    while (d < out.size() && out[d] >= '0' && out[d] <= '9')
        d++;
    if (d == q || out.compare(d, 7, " near '") != 0) return false;
    size_t t = d + 7;
    // The message runs from the last "' : " to the final line break.
    size_t sep = out.rfind("' : ");
    if (sep == std::string::npos || sep < t) return false;
    std::string msg = out.substr(sep + 4, out.size() - 1 - (sep + 4));
    if (!knownmessage(msg)) return false;
    if (sep - t > 255) return false;
    for (size_t i = t; i < sep; i++)
        if (out[i] == '"' || out[i] == 0) return false;
    return true;
}

// A line of earlier output that looks like a framed error line.
inline bool looksframed(const std::string &out, size_t p) {
    if (out.compare(p, 5, "line ") != 0) return false;
    size_t d = p + 5;
    while (d < out.size() && out[d] >= '0' && out[d] <= '9')
        d++;
    return d > p + 5 && out.compare(d, 7, " near '") == 0;
}

inline const char *const plainlines[] = {"error token too long > 256 char",
                                         "lex error token length = 0"};

// haserrorline: does out[0..end) hold a line that looks like an error line?
inline bool haserrorline(const std::string &out, size_t end) {
    for (size_t p = 0; p < end;) {
        if (looksframed(out, p)) return true;
        for (const char *k : plainlines)
            if (out.compare(p, strlen(k) + 1, std::string(k) + "\n") == 0) return true;
        size_t q = out.find('\n', p);
        if (q == std::string::npos) break;
        p = q + 1;
    }
    return false;
}

struct objfile {
    std::vector<int32_t> code; // code[a] for a = 1..n; code[0] unused
    std::vector<int32_t> data;
    struct sym {
        std::string name;
        int32_t type, ref, size, nlocals;
    };
    std::vector<sym> syms;
};

inline std::string segmenttext(const std::vector<int32_t> &w, int32_t first, int32_t last) {
    std::string s = std::to_string(first) + " " + std::to_string(last) + "\n";
    for (int32_t a = first; a <= last; a++) {
        s += std::to_string(w[a - first]) + " ";
        if (a % 8 == 0) s += "\n";
    }
    return s + "\n";
}

// parseobj: read an object file as the compiler writes it, and check that writing the
// values back gives the very same bytes. Returns "" or what is wrong.
inline std::string parseobj(const std::string &text, objfile &o) {
    const char *p = text.c_str();
    const char *end = p + text.size();
    auto num = [&](long long &v) {
        while (p < end && (*p == ' ' || *p == '\n'))
            p++;
        if (p == end) return false;
        char *e;
        v = strtoll(p, &e, 10);
        if (e == p) return false;
        p = e;
        return true;
    };
    long long v, first, last;
    if (!num(v) || v != 5678920) return "bad magic number";
    if (!num(first) || !num(last) || first != 1 || last < 2 || last > 4999)
        return "bad code header";
    o.code.assign(1, 0);
    for (long long a = 1; a <= last; a++) {
        if (!num(v)) return "code segment cut short";
        o.code.push_back((int32_t)v);
    }
    if (!num(first) || !num(last) || first != 2000 || last < 1999 || last > 6999)
        return "bad data header";
    for (long long a = 2000; a <= last; a++) {
        if (!num(v) || v < 0 || v > 255) return "bad data word";
        o.data.push_back((int32_t)v);
    }
    long long nsym;
    if (!num(nsym) || nsym < 1 || nsym > 499) return "bad symbol count";
    for (long long i = 0; i < nsym; i++) {
        while (p < end && *p == '\n')
            p++;
        const char *s = p;
        while (p < end && *p != ' ' && *p != '\n')
            p++;
        objfile::sym y;
        y.name.assign(s, p);
        long long t, r, z, l;
        if (!num(t) || !num(r) || !num(z) || !num(l)) return "symbol line cut short";
        y.type = (int32_t)t, y.ref = (int32_t)r, y.size = (int32_t)z, y.nlocals = (int32_t)l;
        if (!isname(y.name) || (t != 3 && t != 4 && t != 6)) return "bad symbol line";
        o.syms.push_back(y);
    }
    if (o.syms[0].name != "main" || o.syms[0].type != 6) return "first symbol is not main";
    std::vector<int32_t> words(o.code.begin() + 1, o.code.end());
    std::string back = "5678920\n" + segmenttext(words, 1, (int32_t)words.size()) +
                       segmenttext(o.data, 2000, 1999 + (int32_t)o.data.size()) +
                       std::to_string(o.syms.size()) + "\n";
    for (auto &y : o.syms)
        back += y.name + " " + std::to_string(y.type) + " " + std::to_string(y.ref) + " " +
                std::to_string(y.size) + " " + std::to_string(y.nlocals) + "\n";
    if (back != text) return "object file is not laid out as written";
    return "";
}

inline const char *funat(const objfile &o, int32_t addr) {
    for (auto &y : o.syms)
        if (y.type == 6 && y.ref == addr) return y.name.c_str();
    return "?";
}

// listingtext: the console listing of addresses 3 onward, rendered from the object file.
inline std::string listingtext(const objfile &o) {
    std::string s;
    char buf[128];
    for (int32_t a = 3; a < (int32_t)o.code.size(); a++) {
        int32_t w = o.code[a];
        s += std::to_string(a) + " ";
        if (formof(wordop(w)) == fmFUN) s += std::string(":") + funat(o, a) + "\n";
        instrtext(buf, sizeof buf, a, w, funat(o, wordarg(w)));
        s += std::string("    ") + buf + "\n";
    }
    return s;
}

// checkcompile: one run of `compile PATH` on an input of insize bytes. status is the exit
// status, or -signal when it was killed; obj is the object file, or null when none exists.
// Returns "" when the run is sound, else what broke.
inline std::string checkcompile(int status, const std::string &out, const std::string &err,
                                const std::string *obj, const std::string &path,
                                const std::string &objpath, long insize) {
    if (status < 0) return "killed by signal " + std::to_string(-status);
    if (!err.empty()) return "standard error is not empty";
    if (status == 0) {
        if (insize > 10000) return "an input over 10000 bytes was accepted";
        if (!obj) return "exit 0 without an object file";
        objfile o;
        std::string bad = parseobj(*obj, o);
        if (!bad.empty()) return "object file: " + bad;
        if (wordop(o.code[1]) != opcall || o.code[2] != encode(opsys, 13))
            return "object file: bad startup words";
        if (wordarg(o.code[1]) != o.syms[0].ref) return "object file: startup does not call main";
        for (size_t a = 1; a < o.code.size(); a++)
            if (wordop(o.code[a]) == opcallsym) return "object file: unlinked call";
        std::string l = listingtext(o);
        if (out.size() < l.size() || out.compare(out.size() - l.size(), l.size(), l) != 0)
            return "console output does not end with the listing of the object file";
        if (!out.empty() && out.back() != '\n') return "console output does not end a line";
        if (haserrorline(out, out.size())) return "an error line in a complete run";
        return "";
    }
    if (status != 255) return "exit status " + std::to_string(status);
    if (obj) return "an object file was left after an error";
    if (out.empty() || out.back() != '\n') return "no error line at the end of the output";
    if (insize > 10000) {
        if (out != "source too long : " + path + "\n") return "long input not refused first";
        return "";
    }
    // Where the error line starts: a plain line is the last line; a framed one may span
    // several lines when its near-text holds line breaks.
    size_t last = out.rfind('\n', out.size() - 2);
    last = last == std::string::npos ? 0 : last + 1;
    std::string line = out.substr(last, out.size() - 1 - last);
    size_t start = std::string::npos;
    for (const char *k : plainlines)
        if (line == k) start = last;
    if (line == "cannot open : " + path || line == "cannot create : " + objpath ||
        line == "cannot write : " + objpath)
        start = last;
    if (line == "usage : compile source" && out.size() == line.size() + 1) start = 0;
    if (start == std::string::npos) {
        // The frame begins at a line start no more than 256 bytes of near-text back.
        size_t p = last;
        for (;;) {
            if (framedat(out, p)) {
                start = p;
                break;
            }
            if (p == 0 || last - p > 300) break;
            size_t q = p < 2 ? std::string::npos : out.rfind('\n', p - 2);
            p = q == std::string::npos ? 0 : q + 1;
        }
    }
    if (start == std::string::npos) return "the output does not end with one error line";
    if (haserrorline(out, start)) return "more than one error line";
    return "";
}

// checkdiags: the standard error of `compile PATH -W` that ended with status. Each
// diagnostic is "PATH:LINE:COL: KIND: TEXT" followed by the source line and the caret line
// (four blanks before each), or "PATH: KIND: TEXT" alone; KIND is warning, error or note,
// and a note follows the diagnostic it explains. A complete run has no error, a failed one
// exactly one.
inline std::string checkdiags(int status, const std::string &err, const std::string &path) {
    size_t p = 0;
    int n = 0, errors = 0;
    while (p < err.size()) {
        size_t e = err.find('\n', p);
        if (e == std::string::npos) return "diagnostics do not end a line";
        std::string line = err.substr(p, e - p);
        p = e + 1;
        if (line.compare(0, path.size() + 1, path + ":") != 0)
            return "a diagnostic does not start with the path: " + line.substr(0, 80);
        size_t q = path.size() + 1;
        bool placed = false;
        if (q < line.size() && line[q] >= '0' && line[q] <= '9') {
            size_t c1 = line.find(':', q),
                   c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
            if (c2 == std::string::npos || !isdigits(line, q, c1) || !isdigits(line, c1 + 1, c2) ||
                line.compare(q, c1 - q, "0") == 0 || line.compare(c1 + 1, c2 - c1 - 1, "0") == 0)
                return "a diagnostic's place is not LINE:COL: " + line.substr(0, 80);
            q = c2 + 1;
            placed = true;
        } else if (line.find(" more diagnostics not shown", q) != std::string::npos) {
            continue;
        }
        std::string rest = line.substr(q);
        bool note = rest.rfind(" note: ", 0) == 0;
        if (rest.rfind(" warning: ", 0) != 0 && rest.rfind(" error: ", 0) != 0 && !note)
            return "a diagnostic of no known kind: " + line.substr(0, 80);
        if (note && n == 0) return "a note before any diagnostic";
        if (rest.rfind(" error: ", 0) == 0) {
            if (status == 0) return "an error in a complete run";
            errors++;
        }
        n++;
        if (!placed) continue;
        for (int k = 0; k < 2; k++) {
            e = err.find('\n', p);
            if (e == std::string::npos || err.compare(p, 4, "    ") != 0)
                return "a placed diagnostic without its source line and carets: " +
                       line.substr(0, 80);
            if (k == 1) {
                size_t c = p + 4;
                while (c < e && (err[c] == ' ' || err[c] == '\t'))
                    c++;
                if (c == e || err.find_first_not_of('^', c) < e)
                    return "a caret line is not carets";
            }
            p = e + 1;
        }
    }
    if (status == 255 && errors != 1) return "an error line but not exactly one error diagnostic";
    return "";
}

// checkmap: the map that `compile -g` wrote beside the object file obj, compiled from the
// source src. It names obj by its code length and hash, holds src line by line, gives every
// code word from 3 to the last exactly one span, in order, that lies in the source (from a
// character that is not a line break to one at or after it), and lists the functions in code
// order, each from a fun word to the word before the next function, with its locals by
// number, each at its frame offset and first used where its name stands. Records of kinds
// it does not know are skipped, as every reader does. Returns "" or what is wrong.
inline std::string checkmap(const std::string &map, const std::string &obj,
                            const std::string &src) {
    objfile o;
    std::string bad = parseobj(obj, o);
    if (!bad.empty()) return "object file: " + bad;
    int32_t last = (int32_t)o.code.size() - 1;
    std::vector<std::string> lines;
    std::vector<size_t> starts;
    int32_t nextword = 3, nextfun = 3, curlocals = -1, seenlocals = 0, funnlocals = 0;
    bool ended = false, hadobject = false, checked = false;
    // The src records, joined by line breaks, are the source (its last line break aside).
    auto samesource = [&]() {
        if (checked) return true;
        checked = true;
        std::string joined;
        for (auto &l : lines)
            joined += l + "\n";
        return joined == src || joined == src + "\n";
    };
    size_t p = 0;
    int n = 0;
    auto inspan = [&](long l, long c, long el, long ec) {
        if (l < 1 || el < l || el > (long)lines.size() || c < 1 || ec < 1) return false;
        if (el == l && ec < c) return false;
        // A column may be that of the line break after its line's text (an unclosed string's
        // last byte), but only where there is one.
        auto ok = [&](long line, long col) {
            size_t off = starts[line - 1] + col - 1;
            return col <= (long)lines[line - 1].size() + 1 && off < src.size();
        };
        return ok(l, c) && ok(el, ec) && src[starts[l - 1] + c - 1] != '\n';
    };
    while (p < map.size()) {
        size_t e = map.find('\n', p);
        if (e == std::string::npos) return "the map does not end with a line break";
        std::string line = map.substr(p, e - p);
        p = e + 1;
        n++;
        std::string where = "map line " + std::to_string(n) + ": ";
        if (ended) return where + "a record after end";
        if (n == 1) {
            if (line != "map 1") return "the first line is not \"map 1\"";
            continue;
        }
        std::string kind = line.substr(0, line.find(' '));
        std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
        std::vector<std::string> f;
        for (size_t q = 0; q <= rest.size();) {
            size_t r = rest.find(' ', q);
            if (r == std::string::npos) r = rest.size();
            f.push_back(rest.substr(q, r - q));
            q = r + 1;
        }
        auto num = [&](size_t i, long &v) {
            if (i >= f.size() || !isdigits(f[i], 0, f[i].size()) || f[i].size() > 9) return false;
            v = atol(f[i].c_str());
            return true;
        };
        long v[6];
        if (kind == "object") {
            char hash[17];
            snprintf(hash, sizeof hash, "%016llx",
                     (unsigned long long)maphash(MAPHASH_START, obj.data(), obj.size()));
            if (f.size() != 2 || !num(0, v[0]) || v[0] != last) return where + "bad code length";
            if (f[1] != hash) return where + "the hash is not the object file's";
            hadobject = true;
        } else if (kind == "src") {
            if (line.size() < 4) return where + "src without its blank";
            starts.push_back(lines.empty() ? 0 : starts.back() + lines.back().size() + 1);
            lines.push_back(line.substr(4));
        } else if (kind == "word") {
            if (!samesource()) return where + "the source is not the map's";
            for (int i = 0; i < 6; i++)
                if (f.size() != 6 || !num(i, v[i])) return where + "bad word record";
            if (v[0] != nextword) return where + "word " + std::to_string(nextword) + " missing";
            if (!inspan(v[1], v[2], v[3], v[4])) return where + "span outside the source";
            if (v[5] > 1) return where + "bad statement mark";
            nextword++;
        } else if (kind == "fun") {
            if (curlocals >= 0 && seenlocals != funnlocals) return where + "locals missing";
            for (int i = 1; i < 5; i++)
                if (f.size() != 5 || !isname(f[0]) || !num(i, v[i]))
                    return where + "bad fun record";
            if (v[1] != nextfun || v[2] < v[1] || v[2] > last) return where + "bad code range";
            if (formof(wordop(o.code[v[1]])) != fmFUN) return where + "no fun word at its start";
            if (v[3] > v[4]) return where + "more parameters than locals";
            nextfun = (int32_t)v[2] + 1;
            curlocals = 0, seenlocals = 0, funnlocals = (int32_t)v[4];
        } else if (kind == "local") {
            if (curlocals < 0) return where + "a local outside a function";
            if (f.size() != 5 || !num(0, v[0]) || !isname(f[1]) || !num(2, v[2]) || !num(3, v[3]) ||
                !num(4, v[4]))
                return where + "bad local record";
            if (v[0] != ++seenlocals) return where + "locals not numbered in order";
            if (v[2] != funnlocals - v[0] + 1) return where + "bad frame offset";
            if (!inspan(v[3], v[4], v[3], v[4] + (long)f[1].size() - 1) ||
                src.compare(starts[v[3] - 1] + v[4] - 1, f[1].size(), f[1]) != 0)
                return where + "the first use is not where the name stands";
        } else if (kind == "end") {
            ended = true;
        }
    }
    if (!hadobject) return "no object record";
    if (!samesource()) return "the source is not the map's";
    if (!ended) return "no end record";
    if (nextword != last + 1) return "word " + std::to_string(nextword) + " missing";
    if (curlocals >= 0 && seenlocals != funnlocals) return "locals missing";
    if (last >= 3 && nextfun != last + 1) return "the functions do not cover the code";
    return "";
}

// checkvm: one run of stackvm. Exit 0, 1 or 2; nothing on standard error after a normal
// end, exactly one "stackvm:" line after an error; a run-time error ends in " at pc P" or,
// in a process other than the first, " at pc P in process K" with K at least 1.
inline std::string checkvm(int status, const std::string &err) {
    if (status < 0) return "killed by signal " + std::to_string(-status);
    if (status != 0 && status != 1 && status != 2) return "exit status " + std::to_string(status);
    if (status == 0) return err.empty() ? "" : "standard error after a normal end";
    if (err.rfind("stackvm: ", 0) != 0) return "error output does not start with stackvm:";
    if (err.find('\n') != err.size() - 1) return "not exactly one error line";
    if (status != 1) return "";
    size_t at = err.rfind(" at pc ");
    if (at == std::string::npos) return "run-time error without its pc";
    size_t p = at + 7, end = err.size() - 1;
    size_t in = err.find(" in process ", p);
    if (!isdigits(err, p, in == std::string::npos ? end : in)) return "pc is not a number";
    if (in != std::string::npos) {
        if (!isdigits(err, in + 12, end)) return "process is not a number";
        if (err.compare(in + 12, end - in - 12, "0") == 0) return "process 0 named in the error";
    }
    return "";
}

// checkmaprun: a run of stackvm with a map of any content given, beside an object file whose
// run without one printed plainout, plainerr (its error line, or nothing) and ended with
// plainstatus. The map changes nothing but standard error: first at most one line saying it
// is left out ("stackvm: map NAME REASON; running without it") or, when it is used, at most
// one saying that its source has changed; then plainerr; after it, only when the map was
// used, the lines of the error's place. listing: a --list run, which prints no error line.
inline std::string checkmaprun(int status, const std::string &out, const std::string &err,
                               int plainstatus, const std::string &plainout,
                               const std::string &plainerr, bool listing) {
    if (status < 0) return "killed by signal " + std::to_string(-status);
    if (status != plainstatus)
        return "exit status " + std::to_string(status) + ", without the map " +
               std::to_string(plainstatus);
    if (!listing && out != plainout) return "standard output differs from the run without a map";
    size_t at = 0;
    auto line = [&](size_t from) {
        size_t e = err.find('\n', from);
        return e == std::string::npos ? std::string() : err.substr(from, e - from + 1);
    };
    bool used = true;
    std::string first = line(0);
    const std::string without = "; running without it\n";
    if (first.rfind("stackvm: map ", 0) == 0 && first.size() > without.size() &&
        first.compare(first.size() - without.size(), without.size(), without) == 0) {
        used = false;
        at = first.size();
    } else if (first.find(" has changed since ") != std::string::npos && first.size() > 14 &&
               first.compare(first.size() - 14, 14, " was compiled\n") == 0) {
        at = first.size();
    }
    if (listing) return at == err.size() ? "" : "a listing's standard error is more than a line";
    if (err.compare(at, plainerr.size(), plainerr) != 0)
        return "the error line is not the one without the map";
    at += plainerr.size();
    if (at == err.size()) return "";
    if (!used) return "more than the error line after the map was left out";
    if (err.back() != '\n') return "the error's place does not end in a line break";
    return "";
}

} // namespace inv
