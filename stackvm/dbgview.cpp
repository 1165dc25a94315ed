// What a stop of the debugger shows (stackvm/debugger.h): places in the source, frames with
// their parameters and locals, the globals and processes, values read as what they point at,
// and the expressions of print, watch and x. debugger.cpp runs the machine to the stops.
#include "stackvm/debugger.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/machine.h"
#include "stackvm/map.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Places.
static const mapspan *spanof(int32_t a) {
    if (!srcmap.loaded || a < 0 || a >= (int32_t)srcmap.spans.size() || !srcmap.spans[a].line)
        return nullptr;
    return &srcmap.spans[(size_t)a];
}

int dbgline(int32_t a) {
    const mapspan *s = spanof(a);
    return s ? s->line : 0;
}

// funstart: the function symbol whose code starts at a, or around a (the last one starting
// at or before it); nullptr for the start-up words.
static const symbol *funsym(int32_t a, bool around) {
    // An exact start returns at once; otherwise best keeps the highest start not past a. With
    // functions starting at 5 and 20, address 12 gives the one at 5 when around is set, and
    // nullptr when it is not.
    const symbol *best = nullptr;
    for (int i = 0; i < loaded.nsym; i++) {
        const symbol &y = loaded.sym[i];
        if (y.type != symFUN) continue;
        if (y.ref == a) return &y;
        if (around && y.ref <= a && (!best || y.ref > best->ref)) best = &y;
    }
    return around ? best : nullptr;
}

std::string dbgfunat(int32_t a) {
    if (const mapfun *f = funat(a)) return f->name;
    const symbol *y = funsym(a, true);
    return y ? y->name : "";
}

// Falls back to the bare pc and its instruction when no source place can be given, so the text is
// never empty.
std::string dbgplace(int32_t pc) {
    std::string p = errorplace(pc, 0, [](int64_t) { return 0; });
    if (!p.empty()) return p;
    return "pc " + std::to_string(pc) + ": " + vminstr(pc) + "\n";
}

std::string dbgerror() { return errorreport(); }

// Frames, as the page's frames pane follows them (web/src/machinestate.js): each active
// call's record gives the called function and the caller's fp; a call whose `fun` has not
// run yet has made no frame. The frame a process began in is the start frame for process 0
// and for another the frame of the function that started it.
constexpr int FRAMES_MAX = 100000;

std::vector<dbgframe> dbgframes(int s) {
    std::vector<dbgframe> list;
    // A slot out of range or a free row gives an empty list, so a caller must check the size
    // before taking a frame by index.
    if (s < 0 || s >= PROC_MAX || procs.row[s].state == psFREE) return list;
    const process &p = procs.row[s];
    int32_t fp = p.fp, at = p.pc;
    int i = 0, r = p.ctop;
    // Walks the call records from the innermost outwards. Each pass lists the called function with
    // the current at and fp, then moves both to the caller. FRAMES_MAX bounds the walk however
    // long the chain is.
    for (; i < p.calls && r != 0 && i < FRAMES_MAX; i++, r = calls.rec[r].next) {
        // The record holds the return address, so the call word is the one before it and its
        // argument is the called function's address. A call address outside the code gives target
        // 0 instead of an index past the array.
        int32_t call = calls.rec[r].ret - 1;
        int32_t target = call >= 1 && call <= loaded.ncode ? loaded.arg[call] : 0;
        const symbol *y = funsym(target, true);
        // Only the innermost call can still stand at its target. It is left out, but at and fp
        // still move on below, so the caller is listed next with its own fp.
        if (!(i == 0 && p.pc == target)) list.push_back({y ? y->name : "?", at, fp, false});
        at = call;
        fp = calls.rec[r].fp;
    }
    const symbol *y = p.number == 0 ? nullptr : funsym(at, true);
    list.push_back({y ? y->name : "start", at, fp, y == nullptr});
    return list;
}

std::string dbgframename(const dbgframe &f) {
    if (f.start) return "start";
    int l = dbgline(f.at);
    return l ? f.name + ", line " + std::to_string(l) : f.name + ", pc " + std::to_string(f.at);
}

const mapfun *mapfunnamed(const std::string &name) {
    if (!srcmap.loaded) return nullptr;
    for (const mapfun &f : srcmap.funs)
        if (f.name == name) return &f;
    return nullptr;
}

// With a map the locals have their names and offsets; without one they are numbered #1, #2 and so
// on from the symbol's counts. The start frame has none.
std::vector<dbgvar> dbglocals(const dbgframe &f) {
    std::vector<dbgvar> v;
    if (f.start) return v;
    // An address outside memory reads as 0, so a frame with a wild fp can still be shown.
    auto word = [](int64_t a) { return a >= 0 && a < loaded.memsize ? loaded.mem[a] : 0; };
    if (const mapfun *m = mapfunnamed(f.name)) {
        for (const maplocal &l : m->locals)
            v.push_back(
                {l.name, f.fp - l.offset, word(f.fp - l.offset), l.num <= m->nparams, false, 1});
        // Parameters go first; the stable sort keeps the map's order within the parameters and
        // within the other locals.
        std::stable_sort(v.begin(), v.end(),
                         [&](const dbgvar &a, const dbgvar &b) { return a.param > b.param; });
        return v;
    }
    const symbol *y = funsym(f.at, true);
    if (!y) return v;
    for (int k = 1; k <= y->locals; k++) {
        // The locals lie just below fp, the last one next to it: with fp 100 and 3 locals, #1 is
        // at 97 and #3 at 99.
        int32_t a = f.fp - (y->locals - k + 1);
        v.push_back({"#" + std::to_string(k), a, word(a), k <= y->size, false, 1});
    }
    return v;
}

std::vector<dbgvar> dbgglobals() {
    std::vector<dbgvar> v;
    for (int i = 0; i < loaded.nsym; i++) {
        const symbol &y = loaded.sym[i];
        if (y.type == symVAR)
            v.push_back({y.name, y.ref, loaded.mem[y.ref], false, false, 1});
        else if (y.type == symARRAY)
            v.push_back({y.name, loaded.mem[y.ref], loaded.mem[y.ref], false, true, y.size});
    }
    return v;
}

std::vector<dbgproc> dbgprocs() {
    std::vector<dbgproc> v;
    for (int s = 0; s < PROC_MAX; s++) {
        const process &p = procs.row[s];
        if (p.state == psFREE) continue;
        v.push_back({s, p.number, p.state, p.pc, s == procs.running});
    }
    std::sort(v.begin(), v.end(),
              [](const dbgproc &a, const dbgproc &b) { return a.number < b.number; });
    return v;
}

// Matches by number alone, so a plain count that happens to equal an address is named too. Globals
// are tried first, then the running process's frames from the innermost outwards. For an array of
// 5 words at 40, the value 42 gives index 2.
std::string dbgwhatis(int32_t v) {
    for (const dbgvar &g : dbgglobals()) {
        if (!g.array && v == g.addr) return "&" + g.name;
        // The sum is made in 64 bits so that an address near the top of the int32 range cannot
        // overflow.
        if (g.array && v >= g.addr && (int64_t)v < (int64_t)g.addr + g.size)
            return "&" + g.name + "[" + std::to_string(v - g.addr) + "]";
    }
    for (const dbgframe &f : dbgframes(procs.running))
        for (const dbgvar &l : dbglocals(f))
            if (l.addr == v) return "&" + l.name + " in " + f.name;
    return "";
}

// The expressions of print, watch and x: a small descent parser over the text.
struct parser {
    const char *p;
    // An index into dbgframes of the running process, 0 being the innermost; outside that list
    // only globals are found.
    int frame;
    std::string error;
};

static void blanks(parser &ps) {
    while (*ps.p == ' ' || *ps.p == '\t')
        ps.p++;
}

static dbgvalue fail(parser &ps, const std::string &why) {
    // The first error wins: for "(foo" with foo unknown, the later complaint about the missing
    // bracket does not replace the one about the name.
    if (ps.error.empty()) ps.error = why;
    dbgvalue v;
    v.error = ps.error;
    return v;
}

static dbgvalue unary(parser &ps);

// lookup: a name in the frame, then among the globals.
static dbgvalue lookup(parser &ps, const std::string &name) {
    dbgvalue v;
    std::vector<dbgframe> fr = dbgframes(procs.running);
    // Locals come before globals, so a local hides a global of the same name.
    if (ps.frame >= 0 && ps.frame < (int)fr.size())
        for (const dbgvar &l : dbglocals(fr[(size_t)ps.frame]))
            if (l.name == name) {
                v.value = l.value, v.addr = l.addr;
                return v;
            }
    for (const dbgvar &g : dbgglobals())
        if (g.name == name) {
            // An array gets address -1 because it is no single word; this is what makes
            // dbgwatchset refuse a whole array.
            v.value = g.value, v.addr = g.array ? -1 : g.addr;
            if (g.array) {
                v.array = true;
                for (int32_t i = 0; i < g.size; i++) {
                    int32_t w = 0;
                    dbgword((int64_t)g.addr + i, &w);
                    v.words.push_back(w);
                }
            }
            return v;
        }
    for (int i = 0; i < loaded.nsym; i++)
        if (loaded.sym[i].type == symFUN && name == loaded.sym[i].name)
            return fail(ps, name + " is a function, not a variable");
    return fail(ps, "no variable named " + name + " here");
}

// Takes a 64-bit address so that a base plus an index is checked before it could wrap. The address
// is kept in the result, so & and a watch work on it.
static dbgvalue deref(parser &ps, int64_t a) {
    dbgvalue v;
    if (!dbgword(a, &v.value))
        return fail(ps, "address " + std::to_string(a) + " is outside memory (0 to " +
                            std::to_string(loaded.memsize - 1) + ")");
    v.addr = a;
    return v;
}

static dbgvalue primary(parser &ps) {
    blanks(ps);
    dbgvalue v;
    if (*ps.p == '(') {
        ps.p++;
        v = unary(ps);
        blanks(ps);
        if (*ps.p != ')') return fail(ps, "a ) is missing");
        ps.p++;
    } else if (isdigit((unsigned char)*ps.p)) {
        int64_t n = 0;
        // Stops at the first value past INT32_MAX, so n cannot overflow however many digits
        // follow.
        while (isdigit((unsigned char)*ps.p) && n <= INT32_MAX)
            n = n * 10 + (*ps.p++ - '0');
        if (n > INT32_MAX) return fail(ps, "a number too large for a word");
        v.value = (int32_t)n;
    } else if (isalpha((unsigned char)*ps.p) || *ps.p == '_') {
        std::string name;
        while (isalnum((unsigned char)*ps.p) || *ps.p == '_')
            name += *ps.p++;
        v = lookup(ps, name);
        if (!v.error.empty()) return v;
    } else
        return fail(ps, *ps.p ? std::string("unexpected ") + *ps.p : "an expression is missing");
    for (;;) {
        blanks(ps);
        if (*ps.p != '[') return v;
        ps.p++;
        dbgvalue i = unary(ps);
        if (!i.error.empty()) return i;
        blanks(ps);
        if (*ps.p != ']') return fail(ps, "a ] is missing");
        ps.p++;
        // Only an array taken by name knows its length. An index on any other value, a second
        // index included, is checked against the memory bounds alone.
        if (v.array && (i.value < 0 || i.value >= (int32_t)v.words.size()))
            return fail(ps, "index " + std::to_string(i.value) + " is outside the array (0 to " +
                                std::to_string((int)v.words.size() - 1) + ")");
        // The value is the block's address for an array and the word's content for a pointer, so
        // one sum serves both: base 40 with index 2 reads word 42.
        v = deref(ps, (int64_t)v.value + i.value);
        if (!v.error.empty()) return v;
    }
}

// Prefix operators bind more loosely than an index, so *p[1] reads p[1] first and then what it
// points at.
static dbgvalue unary(parser &ps) {
    blanks(ps);
    if (*ps.p == '*') {
        ps.p++;
        dbgvalue v = unary(ps);
        if (!v.error.empty()) return v;
        return deref(ps, v.value);
    }
    if (*ps.p == '&') {
        ps.p++;
        dbgvalue v = unary(ps);
        if (!v.error.empty()) return v;
        // An array passes despite its address of -1, since its value already is the address of its
        // block.
        if (v.addr < 0 && !v.array) return fail(ps, "& needs a variable or an element");
        dbgvalue a;
        a.value = v.array ? v.value : (int32_t)v.addr;
        return a;
    }
    if (*ps.p == '-') {
        ps.p++;
        dbgvalue v = unary(ps);
        if (!v.error.empty()) return v;
        dbgvalue n;
        // Negated as unsigned, since negating the smallest int32 as signed would overflow; it
        // gives itself back.
        n.value = (int32_t)(0u - (uint32_t)v.value);
        return n;
    }
    return primary(ps);
}

dbgvalue dbgeval(const std::string &expr, int f) {
    parser ps{expr.c_str(), f, ""};
    dbgvalue v = unary(ps);
    if (!v.error.empty()) return v;
    blanks(ps);
    // Text left over is an error, so "1 2" is refused rather than read as 1.
    if (*ps.p) return fail(ps, std::string("unexpected ") + *ps.p + " after the expression");
    return v;
}

const std::vector<std::string> &dbgsource() { return srcmap.lines; }

std::string dbgvaluetext(const dbgvalue &v) {
    if (v.array) {
        std::string s = "{";
        // Prints at most 100 words of an array; a longer one ends with its full count.
        for (size_t i = 0; i < v.words.size() && i < 100; i++) {
            if (i) s += ", ";
            s += std::to_string(v.words[i]);
        }
        if (v.words.size() > 100) s += ", ... (" + std::to_string(v.words.size()) + " words)";
        return s + "}";
    }
    std::string s = std::to_string(v.value), what = dbgwhatis(v.value);
    return what.empty() ? s : s + " (" + what + ")";
}

int dbgcolumn(int32_t a) {
    const mapspan *s = spanof(a);
    return s ? s->col : 0;
}

std::string dbgsourcefile() { return srcmap.file; }
