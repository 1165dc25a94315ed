// The debugger's core (stackvm/debugger.h): the machine run by the host calls that the page
// steps it with (pauses at statements and breakpoints, vmstepping's kinds of step), and
// going back by its snapshots (stackvm/snap.cpp): a motion backwards replays the run from
// the snapshot before and keeps the last step where the motion would have stopped.
#include "stackvm/debugger.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/map.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

volatile sig_atomic_t dbginterrupt;
void (*dbgpoll)();

static std::vector<dbgbreak> breaks;
static std::vector<dbgwatch> watches;
static int nextid = 1;                     // breakpoints and watches share their numbers
static std::vector<uint8_t> stmtword;      // by code address: a step ends before it
static std::string input;                  // the program's input, whole
static std::string captured;               // output since the last drain
static int64_t outpos;                     // bytes the program has printed up to where it stands
static int64_t shown;                      // bytes handed over by dbgoutput so far
static std::string pending;                // printed beyond shown, not yet handed over
static std::map<int64_t, int64_t> snapout; // outpos at each snapshot's step
static std::function<void(const std::string &)> sink;

constexpr int64_t CHUNK = 20000; // steps of a run between two looks at dbginterrupt
constexpr double NOTRACE = 9e15;
constexpr int64_t SNAPGAP = 1024; // steps between two snapshots until the first thinning

// drain: the output captured since the last drain counted, what lies past what was handed
// over kept for it.
static void drain() {
    flushoutput();
    int64_t n = (int64_t)captured.size();
    if (outpos + n > shown) {
        int64_t from = shown > outpos ? shown - outpos : 0;
        pending.append(captured, (size_t)from, std::string::npos);
        shown = outpos + n;
        if (sink) {
            sink(pending);
            pending.clear();
        }
    }
    outpos += n;
    captured.clear();
}

static void snap() {
    drain();
    if (vmsnap()) snapout[procs.steps] = outpos;
}

void dbgoutputto(std::function<void(const std::string &)> to) { sink = std::move(to); }

std::string dbgoutput() {
    drain();
    std::string s;
    s.swap(pending);
    return s;
}

static void setstops() {
    for (int a = 1; a <= loaded.ncode; a++)
        vmsetstop(a, stmtword[(size_t)a] ? stSTEP : 0);
    for (const dbgbreak &b : breaks)
        vmsetstop(b.pc, stBREAK | (stmtword[(size_t)b.pc] ? stSTEP : 0));
}

bool dbgload(const char *path, const char *mappath, int memwords, int stackwords,
             const runoptions &o, const std::string &in, std::string *note) {
    note->clear();
    if (!load(path, memwords, stackwords)) {
        *note = std::string("stackvm: ") + vmloaderror() + "\n";
        return false;
    }
    bool used = mappath ? readmap(mappath, path, loaded.ncode, false)
                        : readmap(besidemap(path), path, loaded.ncode, true);
    if (!used && *mapnote()) *note = std::string("stackvm: ") + mapnote() + "\n";
    captureoutput(&captured);
    input = in;
    setinput(input.data(), input.size());
    clearpauses();
    start(o);
    snapclear();
    captured.clear();
    outpos = shown = 0;
    pending.clear();
    snapout.clear();
    // Snapshots closer than the page's: a step back replays from the one before it, and the
    // prompt waits for that (they are thinned as the run grows, as the page's are).
    vmsnapgap(SNAPGAP);
    vmsnap();
    snapout[0] = 0;
    // The words a step ends before, as the page has them: the statements, but a jump to
    // another (the jump into a loop's test, on the loop's line like the test), which would
    // stop twice there; without a map every word, so that the steps go by instruction.
    stmtword.assign((size_t)loaded.ncode + 2, 0);
    auto stmt = [](int64_t a) {
        return a >= 1 && a < (int64_t)srcmap.stmt.size() && srcmap.stmt[(size_t)a];
    };
    for (int a = 1; a <= loaded.ncode; a++)
        stmtword[(size_t)a] =
            !srcmap.loaded ||
            (stmt(a) && !(loaded.op[a] == opjmp && stmt((int64_t)a + loaded.arg[a])));
    breaks.clear();
    watches.clear();
    nextid = 1;
    setstops();
    return true;
}

bool dbghasmap() { return srcmap.loaded; }
int64_t dbgsteps() { return procs.steps; }
int dbgstate() { return lasterror.text[0] != 0 ? rsFAILED : procs.nlive == 0 ? rsENDED : rsPAUSED; }
int dbgslot() { return procs.running; }
int64_t dbgnumber() { return procs.row[procs.running].number; }
int32_t dbgpc() { return procs.row[procs.running].pc; }

bool dbgword(int64_t a, int32_t *v) {
    if (a < 0 || a >= loaded.memsize) return false;
    *v = loaded.mem[a];
    return true;
}

// reach: the machine at step n as it stood there going forward (or at the end, when the
// program ends before): the snapshot before restored and the steps between run again.
static int reach(int64_t n) {
    double s = vmrestore((double)n);
    auto o = snapout.find((int64_t)s);
    outpos = o != snapout.end() ? o->second : 0;
    captured.clear();
    int r = rsPAUSED;
    do {
        r = vmreplay((double)n, NOTRACE);
        drain();
    } while (r == rsPAUSED && procs.steps < n);
    return r;
}

static void watchvalues() {
    for (dbgwatch &w : watches)
        w.value = loaded.mem[w.addr];
}

// changed: the first watch whose word differs from its value, which it then takes.
static int changed(dbgstop *st) {
    for (dbgwatch &w : watches) {
        int32_t v = loaded.mem[w.addr];
        if (v == w.value) continue;
        st->why = whyWATCH, st->id = w.id, st->before = w.value, st->after = v;
        watchvalues();
        return w.id;
    }
    return 0;
}

static const dbgbreak *breakat(int32_t pc) {
    for (const dbgbreak &b : breaks)
        if (b.pc == pc) return &b;
    return nullptr;
}

// atbreak: the stop at the breakpoint the machine stands at; a temporary one goes.
static dbgstop atbreak() {
    dbgstop st;
    const dbgbreak *b = breakat(dbgpc());
    if (!b) return st;
    st.why = whyBREAK, st.id = b->id, st.temp = b->temp;
    if (b->temp) dbgbreakdelete(b->id);
    return st;
}

static dbgstop ended(int r) {
    dbgstop st;
    st.why = r == rsFAILED ? whyERROR : whyEND;
    return st;
}

static const int KIND[] = {stepNONE, stepINTO, stepOVER, stepOUT, stepNONE};

// forward: a run until it stops. With watches it goes a word at a time, each word's pause
// found as the machine's loop finds it (pausehere).
static dbgstop forward(int how) {
    dbgstop st;
    int r = dbgstate();
    if (r != rsPAUSED) return ended(r);
    watchvalues();
    vmstepping(KIND[how]);
    bool single = how == goSTEPI || !watches.empty();
    for (int64_t n = 0;; n++) {
        if (dbgpoll) dbgpoll();
        if (dbginterrupt) {
            st.why = whyINTERRUPT;
            break;
        }
        pauses.why = 0;
        r = vmrun(single ? 1 : (double)CHUNK, 0, -1, -1);
        if (!single || n % 1024 == 0) snap();
        if (r != rsPAUSED) {
            st = ended(r);
            break;
        }
        if (single) {
            if (changed(&st)) break;
            const process &p = procs.row[procs.running];
            pauses.why = pausehere(p.pc, p.calls);
            if (how == goSTEPI && pauses.why != stBREAK) break;
        }
        if (pauses.why == stBREAK) {
            st = atbreak();
            break;
        }
        if (pauses.why == stSTEP) break;
    }
    vmstepping(stepNONE);
    pauses.why = 0;
    dbginterrupt = 0; // taken: an interrupt before the run began stops it at once
    drain();
    return st;
}

// The scan backwards: the last step before `to` at which the machine stood where a motion
// stops, looked for window by window backwards, each replayed from the step before it.
// at(prev): whether the machine stops where it stands; prev holds the watches' values at
// the step before (none at step 0).
using stopper = std::function<bool(const std::vector<int32_t> *prev)>;

static std::vector<int32_t> values() {
    std::vector<int32_t> v;
    for (const dbgwatch &w : watches)
        v.push_back(loaded.mem[w.addr]);
    return v;
}

static bool watchchanged(const std::vector<int32_t> *prev) {
    if (!prev) return false;
    for (size_t i = 0; i < watches.size(); i++)
        if (loaded.mem[watches[i].addr] != (*prev)[i]) return true;
    return false;
}

// coarse: the stop can only be before a statement or a breakpoint and no watch is set: the
// machine runs from pause to pause (a step into pauses at every statement) instead of a
// word at a time.
static int64_t lastbefore(int64_t to, const stopper &at, bool coarse) {
    for (int64_t hi = to, w = 256; hi > 0; w *= 4) {
        int64_t lo = hi > w ? hi - w : 0;
        int64_t from = lo > 0 ? lo - 1 : 0;
        int r = reach(from);
        int64_t last = -1;
        std::vector<int32_t> prev = values();
        if (r == rsPAUSED && from >= lo && at(nullptr)) last = from;
        while (r == rsPAUSED && procs.steps < hi - 1) {
            if (coarse) {
                pauses.kind = stepINTO;
                pauses.why = 0;
                r = resume(hi - 1 - procs.steps, 0, -1, -1);
                pauses.kind = stepNONE;
            } else
                r = resume(1, 0, -1, -1);
            flushoutput();
            outpos += (int64_t)captured.size();
            captured.clear();
            if (r == rsPAUSED && procs.steps >= lo && at(&prev)) last = procs.steps;
            if (!coarse) prev = values();
        }
        pauses.why = 0;
        if (last >= 0) return last;
        hi = lo;
    }
    return -1;
}

static dbgstop backward(int how) {
    int64_t k = procs.steps;
    bool atend = dbgstate() != rsPAUSED;
    // An end that ran no word (the step limit, a fall past the last word) has a state of its
    // own at its step, before the word: the stops before the end include it.
    int64_t to = atend && reach(k) == rsPAUSED ? k + 1 : k;
    const process &p0 = procs.row[procs.running];
    int64_t num = p0.number;
    int calls0 = p0.calls;
    bool haswatch = !watches.empty();
    auto flags = [](int f) { return (pauses.flag[procs.row[procs.running].pc] & f) != 0; };
    int64_t j = -1;
    stopper at;
    switch (how - goBACK) {
    case goSTEPI: j = to - 1; break;
    case goSTEP:
        at = [&](auto prev) { return flags(stSTEP | stBREAK) || watchchanged(prev); };
        break;
    case goNEXT:
        at = [&](auto prev) {
            const process &p = procs.row[procs.running];
            return (flags(stSTEP) && p.number == num && p.calls <= calls0) || flags(stBREAK) ||
                   watchchanged(prev);
        };
        break;
    case goFINISH:
        at = [&](auto prev) {
            const process &p = procs.row[procs.running];
            return (p.number == num && p.calls < calls0) || flags(stBREAK) || watchchanged(prev);
        };
        break;
    default: at = [&](auto prev) { return flags(stBREAK) || watchchanged(prev); }; break;
    }
    if (at) j = lastbefore(to, at, !haswatch && how - goBACK != goFINISH);
    dbgstop st;
    if (j <= 0) {
        reach(0);
        st.why = whySTART;
        watchvalues();
        return st;
    }
    std::vector<int32_t> prev;
    if (haswatch) {
        reach(j - 1);
        prev = values();
    }
    reach(j);
    for (size_t i = 0; i < watches.size(); i++)
        if (loaded.mem[watches[i].addr] != prev[i]) {
            st.why = whyWATCH, st.id = watches[i].id;
            st.before = prev[i], st.after = loaded.mem[watches[i].addr];
            break;
        }
    watchvalues();
    if (st.why == whyWATCH) return st;
    if (const dbgbreak *b = breakat(dbgpc())) st.why = whyBREAK, st.id = b->id, st.temp = b->temp;
    return st;
}

dbgstop dbggo(int how) {
    dbgstop st = how >= goBACK ? backward(how) : forward(how);
    drain();
    return st;
}

dbgstop dbggoto(int64_t n) {
    int r = reach(n);
    watchvalues();
    dbgstop st;
    if (r != rsPAUSED) return ended(r);
    if (n == 0) st.why = whySTART;
    return st;
}

// Breakpoints and watches.
static int funbreak(const std::string &name) {
    if (const mapfun *f = mapfunnamed(name)) {
        for (int32_t a = f->first; a <= f->last; a++)
            if (stmtword[(size_t)a]) return a;
        return f->first;
    }
    for (int i = 0; i < loaded.nsym; i++) {
        const symbol &y = loaded.sym[i];
        if (y.type == symFUN && name == y.name && y.ref >= 1 && y.ref <= loaded.ncode)
            return y.ref < loaded.ncode && loaded.op[y.ref] == opfun ? y.ref + 1 : y.ref;
    }
    return 0;
}

// linebreak: the first word of line n a step ends before, where the page places a line's
// breakpoint.
static int linebreak(int n) {
    for (int32_t a = 1; a <= loaded.ncode; a++)
        if (stmtword[(size_t)a] && dbgline(a) == n) return a;
    return 0;
}

int dbgbreakset(const std::string &where, bool temp, std::string *err) {
    int32_t pc = 0;
    std::string what;
    bool digits = !where.empty() && where.find_first_not_of("0123456789") == std::string::npos;
    if (where.size() > 1 && where[0] == '*') {
        dbgvalue v = dbgeval(where.substr(1), 0);
        if (!v.error.empty()) return *err = v.error, 0;
        if (v.value < 1 || v.value > loaded.ncode)
            return *err = "address " + std::to_string(v.value) + " is outside the code (1 to " +
                          std::to_string(loaded.ncode) + ")",
                   0;
        pc = v.value;
        what = "*" + std::to_string(pc);
    } else if (digits) {
        if (!srcmap.loaded)
            return *err = "no lines without a map: compile -g gives them; break *ADDR works", 0;
        long n = where.size() > 9 ? 0 : atol(where.c_str());
        pc = linebreak((int)n);
        if (!pc) return *err = "line " + where + " has no code", 0;
        what = "line " + where;
    } else {
        pc = funbreak(where);
        if (!pc) return *err = "no function named " + where, 0;
        what = where;
    }
    for (const dbgbreak &b : breaks)
        if (b.pc == pc && b.temp == temp)
            return *err = "breakpoint " + std::to_string(b.id) + " is there already", 0;
    breaks.push_back({nextid, pc, temp, what});
    setstops();
    return nextid++;
}

bool dbgbreakdelete(int id) {
    for (size_t i = 0; i < breaks.size(); i++)
        if (breaks[i].id == id) {
            breaks.erase(breaks.begin() + (long)i);
            setstops();
            return true;
        }
    return false;
}

void dbgbreakclear() {
    breaks.clear();
    setstops();
}

const std::vector<dbgbreak> &dbgbreaks() { return breaks; }

int dbgwatchset(const std::string &expr, int f, std::string *err) {
    dbgvalue v = dbgeval(expr, f);
    if (!v.error.empty()) return *err = v.error, 0;
    if (v.addr < 0) return *err = expr + " is no word of memory to watch", 0;
    watches.push_back({nextid, expr, (int32_t)v.addr, v.value});
    return nextid++;
}

bool dbgwatchdelete(int id) {
    for (size_t i = 0; i < watches.size(); i++)
        if (watches[i].id == id) {
            watches.erase(watches.begin() + (long)i);
            return true;
        }
    return false;
}

const std::vector<dbgwatch> &dbgwatches() { return watches; }

int dbgfunline(const std::string &name) {
    int pc = srcmap.loaded ? funbreak(name) : 0;
    return pc ? dbgline(pc) : 0;
}

int dbgwatchword(int64_t addr, const std::string &name, std::string *err) {
    int32_t v;
    if (!dbgword(addr, &v))
        return *err = "address " + std::to_string(addr) + " is outside memory", 0;
    watches.push_back({nextid, name, (int32_t)addr, v});
    return nextid++;
}
