// Processes and the pool of call records: starting and ending processes, whose turn comes
// next, which frames are shared, and the state of a fresh run.
#include "stackvm/check.h"
#include "stackvm/machine.h"

processtable procs;
callpool calls;

static bool live(int s) {
    int st = procs.row[s].state;
    return st == psREADY || st == psWAIT;
}

bool sharedby(int s, int r) {
    if (r == 0) return false;
    for (int t = 0; t < PROC_MAX; t++)
        if (t != s && live(t) && procs.row[t].shared == calls.rec[r].id) return true;
    return false;
}

// slotfree: slot j holds no live process, nor an ended one whose calls made a frame that a
// live process shares (its stack segment holds that frame).
static bool slotfree(int j) {
    if (procs.row[j].state == psFREE) return true;
    if (procs.row[j].state != psENDED) return false;
    for (int t = 0; t < PROC_MAX; t++)
        if (live(t) && procs.row[t].maker == procs.row[j].number) return false;
    return true;
}

// pickturn: the slot of the ready process with the next number above slot s's, wrapping
// around to the lowest; a waiting process whose frame no other process shares any more is
// ready again. The highest-numbered live process never waits (the processes it could wait
// for have higher numbers), so there is one while any process lives.
int pickturn(int s) {
    int next = -1, low = -1;
    for (int t = 0; t < PROC_MAX; t++) {
        process &p = procs.row[t];
        if (p.state == psWAIT && !sharedby(t, p.ctop)) p.state = psREADY;
        if (p.state != psREADY) continue;
        if (p.number > procs.row[s].number && (next < 0 || p.number < procs.row[next].number))
            next = t;
        if (low < 0 || p.number < procs.row[low].number) low = t;
    }
    return next >= 0 ? next : low;
}

// startproc: the new process shares the frame made by the call below the innermost one
// (the caller of `run`); when that call is the first or there is none, the running
// process's own shared frame.
int startproc(int32_t a, int depth, int ctop, int fp) {
    int j = 1;
    while (j <= SLOT_MAX && !slotfree(j))
        j++;
    if (j > SLOT_MAX) return 0;
    const process &cur = procs.row[procs.running];
    process &p = procs.row[j];
    if (depth >= 2) {
        p.shared = calls.rec[calls.rec[ctop].next].id;
        p.maker = cur.number;
    } else {
        p.shared = cur.shared;
        p.maker = cur.maker;
    }
    p.fp = depth >= 1 ? calls.rec[ctop].fp : fp;
    p.state = psREADY;
    p.number = procs.nextnum++;
    p.pc = a;
    p.base = (int)(loaded.memsize - (int64_t)j * loaded.slotwords);
    p.top = p.base + loaded.slotwords - 1;
    p.sp = p.base - 1;
    p.calls = 0;
    p.ctop = 0;
    procs.nlive++;
    if (p.number == 1) procs.numbered = true;
    return j;
}

void endproc(int s) {
    process &p = procs.row[s];
    for (int r = p.ctop, next; r != 0; r = next) {
        next = calls.rec[r].next;
        calls.rec[r].next = calls.free;
        calls.free = r;
    }
    calls.active -= p.calls;
    p.calls = 0;
    p.ctop = 0;
    p.state = psENDED;
    procs.nlive--;
}

void start(const runoptions &o) {
    options = o;
    for (process &p : procs.row)
        p.state = psFREE;
    process &p = procs.row[0];
    p.state = psREADY;
    p.number = 0;
    p.pc = 1;
    p.base = loaded.stackbase;
    p.top = loaded.stacktop;
    p.sp = loaded.stackbase - 1;
    p.fp = loaded.stackbase;
    p.calls = p.ctop = 0;
    p.shared = 0;
    p.maker = -1;
    procs.running = 0;
    procs.nlive = 1;
    procs.nextnum = 1;
    procs.numbered = false;
    procs.steps = 0;
    procs.turn = 0;
    procs.turnend = false;
    calls.active = calls.high = calls.free = 0;
    calls.serial = 0;
    lasterror = fault{}; // no error, and no place of one from the run before
    dispatch.builtby = -1;
    if (o.checking) startcheck();
}

std::vector<int32_t> callsites(int s) {
    std::vector<int32_t> sites;
    const process &p = procs.row[s];
    if (dispatch.builtby == 0) {
        for (int k = p.calls - 1; k >= 0; k--)
            sites.push_back(plainret[k] - 1);
    } else {
        for (int r = p.ctop; r != 0; r = calls.rec[r].next)
            sites.push_back(calls.rec[r].ret - 1);
    }
    return sites;
}
