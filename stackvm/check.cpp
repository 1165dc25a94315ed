// The checking machine's objects and tags: the objects of a fresh run, the local objects
// that `ref` makes and their frames' returns, the sweep of the ones nothing points at, and
// the texts of the refused accesses.
#include "stackvm/check.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/map.h"
#include "stackvm/tags.h"

#include <cstdio>
#include <string>
#include <unordered_map>

checkstate chk;
sourcemap checkmap;

// The map the texts name things by: the one in use, or a host's for the check alone.
static const sourcemap &names() { return srcmap.loaded ? srcmap : checkmap; }

static const mapfun *funof(int32_t a) {
    const sourcemap &m = names();
    if (!m.loaded || a < 0 || a >= (int32_t)m.funof.size() || m.funof[a] == 0) return nullptr;
    return &m.funs[(size_t)m.funof[a] - 1];
}

constexpr int32_t SWEEP_FIRST = 1 << 16; // objects held before the first sweep

static int32_t addobject(const checkobject &o) {
    chk.obj.push_back(o);
    return (int32_t)chk.obj.size() - 1;
}

void startcheck() {
    const program &p = loaded;
    chk.tag.assign((size_t)p.memsize + 2, 0);
    chk.obj.clear();
    addobject({0, 0, 0, okNONE, 0, 0, 0});
    std::unordered_map<int32_t, int32_t> global; // a global's word by its address
    for (int i = 0; i < p.nsym; i++) {
        const symbol &y = p.sym[i];
        if (y.type == symFUN || y.ref >= p.memsize) continue;
        int32_t g = addobject({y.ref, 1, 1, okGLOBAL, i, 0, 0});
        global.emplace(y.ref, g);
        if (y.type == symARRAY) {
            int32_t at = p.mem[y.ref];
            chk.tag[(size_t)y.ref] = (uint32_t)addobject({at, y.size, y.size, okARRAY, i, 0, 0});
        }
    }
    // The strings: the data segment's runs of words, each up to and with its 0.
    std::unordered_map<int32_t, int32_t> string; // a string's object by its first address
    int32_t end = p.dataend < p.memsize ? p.dataend : p.memsize - 1;
    for (int32_t a = DATA_BASE; a <= end;) {
        int32_t e = a;
        while (e < end && p.mem[e] != 0)
            e++;
        string.emplace(a, addobject({a, e - a + 1, e - a + 1, okSTRING, 0, 0, false}));
        a = e + 1;
    }
    chk.nstatic = (int32_t)chk.obj.size() - 1;
    chk.freeobj = 0;
    chk.sweepat = chk.nstatic + SWEEP_FIRST;
    // The code does not tell `&g` or a string literal from a number written as its
    // address: a `lit` of a global's address or of a string's first is that address.
    for (int a = 1; a <= p.ncode; a++) {
        chk.litobj[a] = 0;
        if (p.op[a] != oplit) continue;
        auto g = global.find(p.arg[a]);
        auto s = string.find(p.arg[a]);
        if (g != global.end())
            chk.litobj[a] = g->second;
        else if (s != string.end())
            chk.litobj[a] = s->second;
    }
    for (int r = 0; r <= chk.framemax; r++) // the lists of the run before
        chk.framehead[r] = 0;
    chk.framemax = 0;
}

// sweep: the local objects that no word's tag names and no live frame lists are free again.
// The words above each stack's top are cleared first: no step reads one before it pushes it.
static void sweep(int32_t sp) {
    for (int s = 0; s < PROC_MAX; s++) {
        const process &q = procs.row[s];
        if (q.state == psFREE) continue;
        int32_t top = s == procs.running ? sp : q.sp;
        for (int32_t a = top + 1; a <= q.top; a++)
            chk.tag[(size_t)a] = 0;
    }
    std::vector<bool> held(chk.obj.size());
    for (int32_t a = 0; a < loaded.memsize; a++)
        held[chk.tag[(size_t)a]] = true;
    int32_t freed = 0;
    for (int32_t k = chk.nstatic + 1; k < (int32_t)chk.obj.size(); k++) {
        checkobject &o = chk.obj[(size_t)k];
        if (o.kind == okNONE || held[(size_t)k] || o.listed) continue;
        o = {0, 0, 0, okNONE, 0, chk.freeobj, 0};
        chk.freeobj = k;
        freed++;
    }
    // Held objects are not swept again soon: the table grows while they outnumber the free.
    if (freed < (int32_t)chk.obj.size() / 2) chk.sweepat *= 2;
}

// The record of the call that made frame id, or 0 when no live process has it (the start
// frame, or a frame whose process ended inside the call: it never returns).
static int recordof(uint64_t id) {
    if (id == 0) return 0;
    for (int s = 0; s < PROC_MAX; s++) {
        const process &q = procs.row[s];
        if (q.state != psREADY && q.state != psWAIT) continue;
        for (int r = s == procs.running ? 0 : q.ctop; r != 0; r = calls.rec[r].next)
            if (calls.rec[r].id == id) return r;
    }
    return 0;
}

uint32_t reflocal(int32_t a, int32_t refpc, int ctop, int32_t sp) {
    // The frame: the innermost call's, or with no call of its own the one the process shares.
    int r = ctop;
    if (r == 0) {
        // The running process's chain is in its registers, not its row: search the others.
        r = recordof(procs.row[procs.running].shared);
    }
    for (int32_t k = r ? chk.framehead[r] : 0; k != 0; k = chk.obj[(size_t)k].next)
        if (chk.obj[(size_t)k].base == a) return (uint32_t)k;
    if (chk.freeobj == 0 && (int32_t)chk.obj.size() >= chk.sweepat) sweep(sp);
    checkobject o = {a, 1, 1, okLOCAL, refpc, r ? chk.framehead[r] : 0, r != 0 ? 1 : 0};
    int32_t k;
    if (chk.freeobj != 0) {
        k = chk.freeobj;
        chk.freeobj = chk.obj[(size_t)k].next;
        chk.obj[(size_t)k] = o;
    } else {
        k = addobject(o);
    }
    if (r) {
        chk.framehead[r] = k;
        if (r > chk.framemax) chk.framemax = r;
    }
    return (uint32_t)k;
}

void endframe(int r) {
    for (int32_t k = chk.framehead[r]; k != 0; k = chk.obj[(size_t)k].next) {
        chk.obj[(size_t)k].live = 0;
        chk.obj[(size_t)k].listed = 0;
    }
    chk.framehead[r] = 0;
}

void reuseframe(int r) {
    for (int32_t k = chk.framehead[r]; k != 0; k = chk.obj[(size_t)k].next)
        chk.obj[(size_t)k].listed = 0;
    chk.framehead[r] = 0;
}

// The texts. funname: the function whose code holds address a, by the map or else by the
// function symbols (the last one starting at or before a).
static std::string funname(int32_t a) {
    if (const mapfun *f = funof(a)) return f->name;
    int best = -1;
    for (int i = 0; i < loaded.nsym; i++) {
        const symbol &y = loaded.sym[i];
        if (y.type == symFUN && y.ref <= a && (best < 0 || y.ref > loaded.sym[best].ref)) best = i;
    }
    return best < 0 ? "?" : loaded.sym[best].name;
}

// localname: the name the map gives the local that the ref word at a names, "" without one.
static std::string localname(int32_t a) {
    const mapfun *f = funof(a);
    if (!f) return "";
    for (const maplocal &l : f->locals)
        if (l.offset == loaded.arg[a]) return l.name;
    return "";
}

static std::string num(int64_t n) { return std::to_string(n); }

// quoted: a string object's characters as the source wrote them, cut after 20.
static std::string quoted(const checkobject &o) {
    std::string s = "\"";
    for (int32_t a = o.base; a < o.base + o.size - 1; a++) {
        if (a - o.base == 20) {
            s += "...";
            break;
        }
        int32_t c = loaded.mem[a];
        s += c >= 32 && c < 127 ? (char)c : '?';
    }
    return s + "\"";
}

// name: what the learner calls the object; "" for a local the map does not name.
static std::string name(const checkobject &o) {
    switch (o.kind) {
    case okGLOBAL:
    case okARRAY: return loaded.sym[o.from].name;
    case okSTRING: return "the string " + quoted(o);
    case okLOCAL: return localname(o.from);
    }
    return "";
}

// what: the object and its size; at: its word k, as the learner would write it.
static std::string what(const checkobject &o) {
    std::string n = name(o);
    switch (o.kind) {
    case okARRAY:
        if (o.size == 0) return n + ", which has no elements";
        if (o.size == 1) return n + ", which has 1 element (0)";
        return n + ", which has " + num(o.size) + " elements (0 to " + num(o.size - 1) + ")";
    case okSTRING:
        if (o.size == 1) return n + ", which has no characters, only its 0 (0)";
        return n + ", which has " + num(o.size - 1) + (o.size == 2 ? " character" : " characters") +
               " and its 0 (0 to " + num(o.size - 1) + ")";
    case okLOCAL:
        if (n.empty())
            return "the local at offset " + num(loaded.arg[o.from]) + " of " + funname(o.from) +
                   ", which is one word";
        return n + ", which is one word";
    }
    return n + ", which is one word";
}

static std::string at(const checkobject &o, int64_t a) {
    int64_t k = a - o.base;
    switch (o.kind) {
    case okARRAY: return name(o) + "[" + num(k) + "]";
    case okSTRING: return quoted(o) + "[" + num(k) + "]";
    }
    std::string n = name(o);
    if (n.empty()) return "address " + num(a);
    return "&" + n + (k < 0 ? " - " + num(-k) : " + " + num(k));
}

// basename: with a map, the variable that the failing word reads through, when its span
// starts so: `*NAME` or `NAME[`.
static std::string basename(int32_t pc) {
    const sourcemap &m = names();
    if (!m.loaded || pc < 0 || pc >= (int32_t)m.spans.size()) return "";
    const mapspan &s = m.spans[pc];
    if (s.line == 0) return "";
    const std::string &text = m.lines[(size_t)s.line - 1];
    size_t i = (size_t)s.col - 1;
    bool star = i < text.size() && text[i] == '*';
    if (star) i++;
    size_t from = i;
    auto isname = [&](size_t j, bool first) {
        char c = text[j];
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (!first && c >= '0' && c <= '9');
    };
    if (i >= text.size() || !isname(i, true)) return "";
    while (i < text.size() && isname(i, false))
        i++;
    std::string n = text.substr(from, i - from);
    if (star) return n;
    while (i < text.size() && text[i] == ' ')
        i++;
    return i < text.size() && text[i] == '[' ? n : "";
}

static char msgtext[320];

static const char *said(const std::string &s) {
    snprintf(msgtext, sizeof msgtext, "%s", s.c_str());
    return msgtext;
}

const char *refusal(int32_t pc, int64_t a, int32_t b, uint32_t bt, uint32_t it, bool str) {
    uint32_t g = TAGADD(bt, it);
    if (g == 0) {
        std::string n = basename(pc);
        if (n.empty()) return said(num(b) + " is a number, not an address");
        return said(n + " holds " + num(b) + ", a number, not an address");
    }
    const checkobject &o = chk.obj[g];
    if (o.kind == okLOCAL && o.live == 0) {
        std::string n = name(o);
        if (n.empty()) n = "the word at " + num(o.base);
        return said(n + " belongs to " + funname(o.from) + ", which has returned");
    }
    std::string where = at(o, a);
    if (str) where = "the string at " + where;
    return said(where + (a < o.base ? " is before the start of " : " is past the end of ") +
                what(o));
}

const char *stringcheck(int32_t pc, int64_t a, uint32_t g) {
    const checkobject &o = chk.obj[g];
    if ((uint64_t)(a - o.base) >= (uint64_t)o.live) return refusal(pc, a, (int32_t)a, g, 0, true);
    for (int64_t w = a; w < (int64_t)o.base + o.size; w++)
        if (loaded.mem[w] == 0) return nullptr;
    const std::string where = "the string at " + at(o, a) + " runs past the end of " + what(o);
    return said(where);
}
