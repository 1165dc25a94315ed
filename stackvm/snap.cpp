// Snapshots of the machine for a host that goes back in a run (the page's timeline), and the
// runs from one to a given step. Going to step k restores the last snapshot at or before k
// and runs on exactly the steps between: the machine is deterministic, its input given whole
// at the start, so it stands there as it stood going forward.
#include "stackvm/check.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A snapshot holds memory and the call records in pages; a page that did not change since
// the snapshot before is shared with it, and an all-zero page is the one zero page, so a
// snapshot costs what changed. When SNAP_MAX are held, or their pages and tables take more
// than SNAP_BYTES, every other one goes (the first, the start, stays) and the steps between
// two are doubled: the gap to the last snapshot before any step stays within about
// 2 * steps / SNAP_MAX, or SNAP_FIRST.
constexpr int SNAP_MAX = 128;
constexpr int64_t SNAP_BYTES = (int64_t)160 << 20;
constexpr int64_t SNAP_FIRST = 1 << 14;
constexpr size_t PAGE = 4096; // bytes

// A page's bytes and the snapshots that hold it; page 0 is the zero page, never freed.
struct pagecopy {
    std::vector<uint8_t> bytes;
    int refs;
};
static std::vector<pagecopy> pages;
static std::vector<int> freepages;
static int64_t heldbytes; // the pages in use but the zero page, and the snapshots' tables

// What a snapshot keeps: everything a run changes but the output, which the host keeps (it
// takes the output before each snapshot), and the pauses, which are the host's.
struct snapshot {
    processtable procs;
    int active, high, free;
    uint64_t serial;
    fault error;
    size_t input;
    std::vector<int> mem;  // the page of each PAGE bytes of data memory
    std::vector<int> recs; // of call records 1 to high
    // A checked run's (stackvm/check.h): the tags, the objects and the frames' lists of
    // records 1 to high, in pages as memory is.
    std::vector<int> tags, objs, heads;
    size_t nobj;
    int32_t freeobj, sweepat, framemax;
};
static std::vector<snapshot> snaps; // by their steps, ascending
static int64_t interval = SNAP_FIRST;

static int64_t tablebytes(const snapshot &s) {
    return (int64_t)(sizeof s + (s.mem.size() + s.recs.size() + s.tags.size() + s.objs.size() +
                                 s.heads.size()) *
                                    sizeof(int));
}

// same and allzero: a page's bytes, n a multiple of 8 but for a record page's last, compared
// eight at a time (the byte loop of the library's memcmp took most of a snapshot's time in
// the page).
static bool same(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

static bool allzero(const uint8_t *p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        memcpy(&x, p + i, 8);
        if (x != 0) return false;
    }
    for (; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

static int newpage(const uint8_t *p, size_t n) {
    int k;
    if (!freepages.empty()) {
        k = freepages.back();
        freepages.pop_back();
    } else {
        k = (int)pages.size();
        pages.push_back({{}, 0});
    }
    pages[k].bytes.assign(PAGE, 0);
    memcpy(pages[k].bytes.data(), p, n);
    heldbytes += PAGE;
    return k;
}

static void release(int k) {
    if (--pages[k].refs > 0 || k == 0) return;
    pages[k].bytes = std::vector<uint8_t>();
    freepages.push_back(k);
    heldbytes -= PAGE;
}

// keep: the pages of the n bytes at from, each the page at the same place in before (the
// table of the snapshot before) when its bytes are the same.
static std::vector<int> keep(const uint8_t *from, size_t n, const std::vector<int> &before) {
    std::vector<int> t((n + PAGE - 1) / PAGE);
    for (size_t i = 0; i < t.size(); i++) {
        const uint8_t *p = from + i * PAGE;
        size_t len = std::min(PAGE, n - i * PAGE);
        int b = i < before.size() ? before[i] : -1;
        int k;
        if (b >= 0 && same(pages[b].bytes.data(), p, len))
            k = b;
        else
            k = allzero(p, len) ? 0 : newpage(p, len);
        pages[k].refs++;
        t[i] = k;
    }
    return t;
}

static void put(uint8_t *to, size_t n, const std::vector<int> &t) {
    for (size_t i = 0; i < t.size(); i++)
        memcpy(to + i * PAGE, pages[t[i]].bytes.data(), std::min(PAGE, n - i * PAGE));
}

static void drop(snapshot &s) {
    for (int k : s.mem)
        release(k);
    for (int k : s.recs)
        release(k);
    for (const std::vector<int> *t : {&s.tags, &s.objs, &s.heads})
        for (int k : *t)
            release(k);
    heldbytes -= tablebytes(s);
}

// thin: every other snapshot after the first goes, and the steps between two double.
static void thin() {
    size_t j = 1;
    for (size_t i = 1; i < snaps.size(); i++) {
        if (i % 2 == 1)
            drop(snaps[i]);
        else
            snaps[j++] = std::move(snaps[i]);
    }
    snaps.resize(j);
    interval *= 2;
}

void snapclear() {
    snaps.clear();
    pages.clear();
    freepages.clear();
    pages.push_back({std::vector<uint8_t>(PAGE, 0), 1});
    heldbytes = 0;
    interval = SNAP_FIRST;
}

static const uint8_t *membytes() { return (const uint8_t *)loaded.mem; }
static size_t memlen() { return (size_t)loaded.memsize * sizeof(int32_t); }
static size_t reclen(int high) { return (size_t)high * sizeof(callrecord); }

extern "C" {

int vmsnap() {
    if (lasterror.text[0] != 0 || procs.nlive == 0) return 0;
    if (!snaps.empty() && procs.steps < snaps.back().procs.steps + interval) return 0;
    while (snaps.size() > 1 && ((int)snaps.size() >= SNAP_MAX || heldbytes > SNAP_BYTES))
        thin();
    flushout(); // into the host's output, which it keeps with the snapshot
    snapshot s;
    s.procs = procs;
    s.active = calls.active;
    s.high = calls.high;
    s.free = calls.free;
    s.serial = calls.serial;
    s.error = lasterror;
    s.input = inputat();
    static const std::vector<int> none;
    const snapshot *b = snaps.empty() ? nullptr : &snaps.back();
    s.mem = keep(membytes(), memlen(), b ? b->mem : none);
    s.recs = keep((const uint8_t *)&calls.rec[1], reclen(calls.high), b ? b->recs : none);
    if (options.checking) {
        s.tags = keep((const uint8_t *)chk.tag.data(), chk.tag.size() * sizeof(uint32_t),
                      b ? b->tags : none);
        s.nobj = chk.obj.size();
        s.objs =
            keep((const uint8_t *)chk.obj.data(), s.nobj * sizeof(checkobject), b ? b->objs : none);
        s.heads = keep((const uint8_t *)&chk.framehead[1], (size_t)calls.high * sizeof(int32_t),
                       b ? b->heads : none);
        s.freeobj = chk.freeobj;
        s.sweepat = chk.sweepat;
        s.framemax = chk.framemax;
    }
    heldbytes += tablebytes(s);
    // Past the bound with the new one's pages (a memory of more than half of it, or pages
    // that came near it): those before it are thinned, but the first, and the new one stays
    // the last. Thinned with the rest, it went whenever it was at an odd place, and the host,
    // which keeps the output at the last snapshot's step, kept the output of now at an
    // earlier step: going back there showed output the run had not printed yet.
    while (snaps.size() > 1 && heldbytes > SNAP_BYTES)
        thin();
    snaps.push_back(std::move(s));
    return 1;
}

void vmsnapgap(double n) { interval = n >= 1 ? (int64_t)n : 1; }

int vmnsnaps() { return (int)snaps.size(); }
double vmsnapat(int i) {
    return i >= 0 && i < (int)snaps.size() ? (double)snaps[(size_t)i].procs.steps : -1;
}
double vmsnapbytes() { return (double)(heldbytes + (int64_t)pages.size() * sizeof(pagecopy)); }

double vmrestore(double k) {
    auto after = std::upper_bound(snaps.begin(), snaps.end(), (int64_t)k,
                                  [](int64_t v, const snapshot &s) { return v < s.procs.steps; });
    if (after == snaps.begin()) return -1;
    const snapshot &s = *(after - 1);
    procs = s.procs;
    calls.active = s.active;
    calls.high = s.high;
    calls.free = s.free;
    calls.serial = s.serial;
    put((uint8_t *)&calls.rec[1], reclen(s.high), s.recs);
    put((uint8_t *)loaded.mem, memlen(), s.mem);
    if (options.checking) {
        put((uint8_t *)chk.tag.data(), chk.tag.size() * sizeof(uint32_t), s.tags);
        chk.obj.resize(s.nobj);
        put((uint8_t *)chk.obj.data(), s.nobj * sizeof(checkobject), s.objs);
        // Records above high are as yet unused there: their lists are of the run after.
        for (int r = 1; r <= chk.framemax; r++)
            chk.framehead[r] = 0;
        put((uint8_t *)&chk.framehead[1], (size_t)s.high * sizeof(int32_t), s.heads);
        chk.freeobj = s.freeobj;
        chk.sweepat = s.sweepat;
        chk.framemax = s.framemax;
    }
    lasterror = s.error;
    setinputat(s.input);
    out.n = 0; // what the run printed after the snapshot is not printed yet
    vmtake();
    vmtaketrace();
    pauses.why = 0;
    pauses.kind = stepNONE;
    return (double)s.procs.steps;
}

// The end a run stands at: a pause, or the end or the error of the program.
static int where(int r) {
    if (r != rsPAUSED) return r;
    return lasterror.text[0] != 0 ? rsFAILED : procs.nlive == 0 ? rsENDED : rsPAUSED;
}

int vmreplay(double to, double tracefrom) {
    const int64_t target = (int64_t)to, traced = (int64_t)tracefrom;
    const bool tracing = options.tracing;
    const int breaks = pauses.breaks, kind = pauses.kind;
    pauses.breaks = 0; // no pause but the end: the breakpoints' words run as any other
    pauses.kind = stepNONE;
    int r = rsPAUSED;
    boundcapture();
    while (r == rsPAUSED && procs.steps < target && !outfull) {
        int64_t until = target;
        if (tracing) {
            options.tracing = procs.steps >= traced;
            if (!options.tracing) until = std::min(target, traced);
        }
        r = resume(until - procs.steps, 0, -1, -1);
    }
    unboundcapture();
    options.tracing = tracing;
    pauses.breaks = breaks;
    pauses.kind = kind;
    pauses.why = 0;
    return where(r);
}

double vmlastpause(double to, int flags) {
    const int64_t target = (int64_t)to;
    const bool tracing = options.tracing;
    const int kind = pauses.kind;
    options.tracing = false;
    // A step into pauses at every statement; the breakpoints pause whatever the step.
    pauses.kind = (flags & stSTEP) ? stepINTO : stepNONE;
    auto at = [&] { return (pauses.flag[procs.row[procs.running].pc] & flags) != 0; };
    int64_t last = where(rsPAUSED) == rsPAUSED && at() ? procs.steps : -1;
    int r = rsPAUSED;
    while (procs.steps < target) {
        boundcapture();
        r = resume(target - procs.steps, 0, -1, -1);
        vmtake(); // what it prints is not kept, so a long printing run stays in bounds
        if (r != rsPAUSED) break;
        if (procs.steps < target && at()) last = procs.steps;
    }
    unboundcapture();
    options.tracing = tracing;
    pauses.kind = kind;
    pauses.why = 0;
    return (double)last;
}

double vmmemhash() {
    // FNV-1a on four lanes of words, joined at the end: a single chain of multiplies took
    // some 0.7 ms on 4 MB in the page, at each pause and end it shows.
    uint64_t h[4] = {1469598103934665603u, 1469598103934665603u ^ 1, 1469598103934665603u ^ 2,
                     1469598103934665603u ^ 3};
    const uint8_t *p = membytes();
    size_t n = memlen(), i = 0;
    for (; i + 32 <= n; i += 32)
        for (size_t l = 0; l < 4; l++) {
            uint64_t x;
            memcpy(&x, p + i + 8 * l, 8);
            h[l] = (h[l] ^ x) * 1099511628211u;
        }
    for (; i < n; i++)
        h[0] = (h[0] ^ p[i]) * 1099511628211u;
    uint64_t x = h[0];
    for (size_t l = 1; l < 4; l++)
        x = (x ^ h[l]) * 1099511628211u;
    return (double)(uint32_t)(x ^ (x >> 32));
}
}
