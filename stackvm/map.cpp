// The map of source positions: reading and checking it against the object file, and the
// texts the machine shows with it (error places and chains, the trace's field, the listing).
#include "stackvm/map.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "output/mapformat.h"
#include "stackvm/machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

sourcemap srcmap;
static std::string note; // why the last readmap left the map out, "" when it did not

std::string besidemap(const std::string &objpath) {
    size_t n = objpath.size();
    if (n >= 4 && objpath.compare(n - 4, 4, ".obj") == 0) return objpath.substr(0, n - 4) + ".map";
    return objpath + ".map";
}

void dropmap() { srcmap = sourcemap(); }

static bool notused(const std::string &path, const std::string &why) {
    note = "map " + path + " " + why + "; running without it";
    dropmap();
    return false;
}

const char *mapnote() { return note.c_str(); }

// fields: the decimal fields of a record after its kind; false unless there are exactly n,
// each 0 to 999999999.
static bool fields(const std::string &rest, int n, int32_t *v) {
    const char *p = rest.c_str();
    for (int i = 0; i < n; i++) {
        if (*p != ' ' || p[1] < '0' || p[1] > '9') return false;
        p++;
        int64_t x = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; p++, digits++)
            x = x * 10 + (*p - '0');
        if (digits > 9) return false;
        v[i] = (int32_t)x;
    }
    return *p == 0;
}

// word: the next blank-separated word of rest from *p (a name), "" when none.
static std::string word(const std::string &rest, size_t *p) {
    if (*p >= rest.size() || rest[*p] != ' ') return "";
    size_t from = *p + 1, to = rest.find(' ', from);
    if (to == std::string::npos) to = rest.size();
    *p = to;
    return rest.substr(from, to - from);
}

// slurp: the whole file at path into *text; false when it cannot be read (errno ENOENT
// when it is not there).
static bool slurp(const std::string &path, std::string *text) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream all;
    all << f.rdbuf();
    *text = all.str();
    return !f.bad();
}

bool readmap(const std::string &path, const std::string &objpath, int ncode, bool quiet) {
    dropmap();
    note.clear();
    std::string text, obj;
    if (!slurp(path, &text)) {
        if (quiet && errno == ENOENT) return false;
        return notused(path, "cannot be read");
    }
    if (!slurp(objpath, &obj))
        return notused(path, "cannot be checked: " + objpath + " cannot be read");
    sourcemap m;
    m.spans.assign((size_t)ncode + 1, mapspan());
    m.stmt.assign((size_t)ncode + 1, 0);
    m.funof.assign((size_t)ncode + 1, 0);
    bool object = false, ended = false;
    int n = 0;
    size_t p = 0;
    while (p < text.size() && !ended) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        p = e + 1;
        n++;
        auto bad = [&](const char *what) {
            return notused(path, "line " + std::to_string(n) + ": " + what);
        };
        size_t sp = line.find(' ');
        std::string kind = line.substr(0, sp),
                    rest = sp == std::string::npos ? "" : line.substr(sp);
        int32_t v[6];
        if (n == 1) {
            if (kind != "map" || !fields(rest, 1, v)) return bad("not a map");
            if (v[0] != MAP_VERSION) return bad("a version this machine does not read");
        } else if (kind == "object") {
            size_t q = rest.find(' ', 1);
            char hash[17];
            snprintf(hash, sizeof hash, "%016llx",
                     (unsigned long long)maphash(MAPHASH_START, obj.data(), obj.size()));
            if (q == std::string::npos || !fields(rest.substr(0, q), 1, v))
                return bad("bad object record");
            if (v[0] != ncode || rest.substr(q + 1) != hash)
                return notused(path, "does not match " + objpath);
            object = true;
        } else if (kind == "file") {
            m.file = rest.empty() ? "" : rest.substr(1);
        } else if (kind == "src") {
            m.lines.push_back(rest.empty() ? "" : rest.substr(1));
        } else if (kind == "word") {
            if (!object) return bad("a word before the object record");
            if (!fields(rest, 6, v)) return bad("bad word record");
            if (v[0] < 3 || v[0] > ncode) return bad("a word outside the code");
            mapspan s{v[1], v[2], v[3], v[4]};
            if (s.line < 1 || s.endline < s.line || s.endline > (int32_t)m.lines.size() ||
                s.col < 1 || s.endcol < 1 || (s.endline == s.line && s.endcol < s.col))
                return bad("a span outside the source");
            m.spans[v[0]] = s;
            m.stmt[v[0]] = v[5] != 0;
        } else if (kind == "fun") {
            size_t q = 0;
            std::string name = word(rest, &q);
            if (name.empty() || !fields(rest.substr(q), 4, v)) return bad("bad fun record");
            if (v[0] < 1 || v[1] < v[0] || v[1] > ncode) return bad("a function outside the code");
            m.funs.push_back({name, v[0], v[1], v[2], v[3], {}});
            for (int32_t a = v[0]; a <= v[1]; a++)
                m.funof[a] = (int32_t)m.funs.size();
        } else if (kind == "local") {
            // " NUM NAME OFFSET LINE COL": the name is the second field.
            size_t q = rest.find(' ', 1);
            if (q == std::string::npos) return bad("bad local record");
            int32_t num;
            std::string name = word(rest, &q);
            if (m.funs.empty() || !fields(rest.substr(0, rest.find(' ', 1)), 1, &num) ||
                name.empty() || !fields(rest.substr(q), 3, v))
                return bad("bad local record");
            m.funs.back().locals.push_back({num, v[0], v[1], v[2], name});
        } else if (kind == "end") {
            ended = true;
        }
    }
    if (!object) return notused(path, "has no object record");
    if (!ended) return notused(path, "is cut short");
    m.loaded = true;
    srcmap = std::move(m);
    return true;
}

const mapfun *funat(int32_t a) {
    if (!srcmap.loaded || a < 0 || a >= (int32_t)srcmap.funof.size() || srcmap.funof[a] == 0)
        return nullptr;
    return &srcmap.funs[srcmap.funof[a] - 1];
}

static const mapspan *spanat(int32_t a) {
    if (!srcmap.loaded || a < 0 || a >= (int32_t)srcmap.spans.size()) return nullptr;
    return srcmap.spans[a].line ? &srcmap.spans[a] : nullptr;
}

std::string linecol(int32_t a) {
    const mapspan *s = spanat(a);
    if (!s) return "-";
    return std::to_string(s->line) + ":" + std::to_string(s->col);
}

// placeline: "FILE:LINE:COL: in NAME" for the word at a, "" when it has no span.
static std::string placeline(int32_t a) {
    const mapspan *s = spanat(a);
    if (!s) return "";
    const mapfun *f = funat(a);
    return srcmap.file + ":" + std::to_string(s->line) + ":" + std::to_string(s->col) + ": in " +
           (f ? f->name : "?") + "\n";
}

constexpr const char *SOURCE_INDENT = "    ";

// carets: the source line of span s after the indent, then carets under the span (to the
// end of its first line when it runs over more), a tab before them kept as a tab so that
// they stand under their characters.
static std::string carets(const mapspan &s) {
    const std::string &text = srcmap.lines[s.line - 1];
    std::string out = SOURCE_INDENT + text + "\n" + SOURCE_INDENT;
    int32_t last = s.endline == s.line ? s.endcol : (int32_t)text.size();
    if (last > (int32_t)text.size()) last = (int32_t)text.size();
    for (int32_t c = 1; c < s.col && c <= (int32_t)text.size(); c++)
        out += text[c - 1] == '\t' ? '\t' : ' ';
    for (int32_t c = s.col; c <= last || c == s.col; c++)
        out += '^';
    return out + "\n";
}

constexpr int64_t CHAIN_SHOWN = 10; // places shown at each end of a long chain

std::string errorplace(int32_t pc, int64_t calls, const std::function<int32_t(int64_t)> &callsite) {
    const mapspan *s = spanat(pc);
    if (!s) return "";
    std::string out = placeline(pc) + carets(*s);
    // The places of the chain: the failing word, then each call with a span; only the
    // outermost call can have none (the start-up call of main, at address 1).
    int64_t shown = calls;
    if (calls > 0 && !spanat(callsite(calls - 1))) shown--;
    auto callplace = [&](int64_t k) { return placeline(callsite(k)); };
    if (1 + shown <= 2 * CHAIN_SHOWN) {
        for (int64_t k = 0; k < shown; k++)
            out += callplace(k);
        return out;
    }
    for (int64_t k = 0; k < CHAIN_SHOWN - 1; k++)
        out += callplace(k);
    int64_t left = 1 + shown - 2 * CHAIN_SHOWN;
    out += "... " + std::to_string(left) + (left == 1 ? " call" : " calls") + " left out ...\n";
    for (int64_t k = shown - CHAIN_SHOWN; k < shown; k++)
        out += callplace(k);
    return out;
}

// The name of the function whose code starts at a, "?" when there is none.
static const char *funstarting(int32_t a) {
    for (int i = 0; i < loaded.nsym; i++)
        if (loaded.sym[i].type == symFUN && loaded.sym[i].ref == a) return loaded.sym[i].name;
    return "?";
}

void listcode() {
    int32_t shown = 0; // the source line printed last
    for (int32_t a = 3; a <= loaded.ncode; a++) {
        int op = loaded.op[a];
        const mapspan *s = spanat(a);
        if (s && s->line != shown) {
            shown = s->line;
            printf("%s:%d: %s\n", srcmap.file.c_str(), s->line, srcmap.lines[s->line - 1].c_str());
        }
        char text[SYMNAME_LEN + 32];
        instrtext(text, sizeof text, a, encode(op, loaded.arg[a]), op == opcall ? callname(a) : "");
        if (formof(op) == fmFUN)
            printf("%d :%s\n    %s\n", a, funstarting(a), text);
        else
            printf("%d     %s\n", a, text);
    }
}
