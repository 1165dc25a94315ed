// The native path (stackvm/native.h): the function's frame and dispatch around the cases of
// stackvm/nativeword.cpp, its pages (written, then made executable and never writable
// again), the listing of --asm, and the hand-off between the code and the checked path.
#include "stackvm/native.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "stackvm/io.h"
#include "stackvm/machine.h"
#include "stackvm/map.h"
#include "stackvm/nativeemit.h"
#include "stackvm/plan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace asmjit;

// The code installed: its pages, its function and the plan it was made from.
static void *pages;
static size_t pagesize;
static nativefunction code;
static plan made;
nativestate nstate;

void nativefree() {
    if (pages) munmap(pages, pagesize);
    pages = nullptr;
    code = nullptr;
}

// listfun: the name of the function whose fun word is at w, or nullptr.
static const char *listfun(int w) {
    for (int i = 0; i < loaded.nsym; i++)
        if (loaded.sym[i].type == symFUN && loaded.sym[i].ref == w) return loaded.sym[i].name;
    return nullptr;
}

// words: comments for the listing before case c's code: the function it starts, then its
// words with the source lines they come from.
static void comments(x86::Assembler &a, const plan &p, int c) {
    int first = p.first[(size_t)c];
    int end = p.caseend[(size_t)first];
    if (const char *f = listfun(first)) a.commentf("function %s", f);
    a.commentf("case %d: words %d to %d", c, first, end - 1);
    int shown = 0;
    for (int w = first; w < end; w++) {
        if (srcmap.loaded && w < (int)srcmap.spans.size()) {
            int line = srcmap.spans[(size_t)w].line;
            if (line > 0 && line != shown && line <= (int)srcmap.lines.size()) {
                shown = line;
                a.commentf("%s:%d: %s", srcmap.file.c_str(), line,
                           srcmap.lines[(size_t)line - 1].c_str());
            }
        }
        char text[SYMNAME_LEN + 32];
        int op = loaded.op[w];
        instrtext(text, sizeof text, w, encode(op, loaded.arg[w]), op == opcall ? callname(w) : "");
        a.commentf("  %d %s", w, text);
    }
}

bool nativemake(std::string *listing) {
    nativefree();
    if (loaded.haslaunch || loaded.ncode > NATIVE_MAX) return false;
    made = makeplan(nativeknows, false);
    const plan &p = made;
    const int n = p.n;

    CodeHolder holder;
    Environment env = Environment::host();
    if (holder.init(env) != kErrorOk) return false;
    StringLogger logger;
    if (listing) {
        logger.addFlags(FormatFlags::kMachineCode);
        holder.setLogger(&logger);
    }
    x86::Assembler a(&holder);
    nemitter em(a, p);
    int64_t apart = (char *)&nstate - (char *)&calls;
    if (apart < INT32_MIN / 2 || apart > INT32_MAX / 2) return false;
    em.state = (int32_t)apart;
    em.exit = a.newLabel();
    if (holder.newSection(&em.cold, ".cold", SIZE_MAX, SectionFlags::kExecutable, 1, 1) != kErrorOk)
        return false;
    em.dispatch = a.newLabel();
    em.caselabel.resize((size_t)n + 2);
    em.inside.resize(p.first.size());
    em.past.resize(p.first.size());
    em.topneed.assign(p.first.size(), 0);
    em.topgrow.assign(p.first.size(), 0);
    em.toplocals.assign(p.first.size(), 0);
    for (int w = 1; w <= n; w++)
        if (p.caseof[(size_t)w] >= 0) em.caselabel[(size_t)w] = a.newLabel();
    Label table = a.newLabel();

    // The frame: the registers the code keeps that the caller keeps too, and rsp aligned to
    // 16 bytes at every call the code makes.
    a.comment("entry: the registers from process 0's row");
    a.push(x86::rbx);
    a.push(x86::rbp);
    a.push(x86::r12);
    a.push(x86::r13);
    a.push(x86::r14);
    a.push(x86::r15);
    a.sub(x86::rsp, 8);
    a.mov(x86::r14d, x86::edi);
    a.mov(x86::rbx, (uint64_t)(uintptr_t)loaded.mem);
    a.mov(x86::rbp, (uint64_t)(uintptr_t)&calls);
    a.mov(x86::qword_ptr(x86::rbp, em.state + (int32_t)offsetof(nativestate, rsp)), x86::rsp);
    em.LOAD();

    // The dispatch: pc in eax to its case, or out when none starts there.
    a.comment("dispatch on pc");
    a.bind(em.dispatch);
    a.cmp(x86::eax, n + 1);
    a.ja(em.exit);
    a.lea(x86::rcx, x86::ptr(table));
    a.jmp(x86::ptr(x86::rcx, x86::rax, 3));

    for (int c = 0; c < (int)p.first.size(); c++) {
        if (listing) comments(a, p, c);
        em.emitcase(c);
    }
    a.comment("ways out of the cases");
    em.emitstubs();

    a.comment("exit: the registers back into process 0's row, the budget left");
    a.bind(em.exit);
    em.SAVE();
    a.mov(x86::eax, x86::r14d);
    a.mov(x86::rsp, x86::qword_ptr(x86::rbp, em.state + (int32_t)offsetof(nativestate, rsp)));
    a.add(x86::rsp, 8);
    a.pop(x86::r15);
    a.pop(x86::r14);
    a.pop(x86::r13);
    a.pop(x86::r12);
    a.pop(x86::rbp);
    a.pop(x86::rbx);
    a.ret();

    a.align(AlignMode::kData, 8);
    a.bind(table);
    for (int w = 0; w <= n + 1; w++) {
        bool has = w >= 1 && w <= n && p.caseof[(size_t)w] >= 0;
        a.embedLabel(has ? em.caselabel[(size_t)w] : em.exit, 8);
    }
    if (listing) *listing = std::string(logger.data(), logger.dataSize());

    // Written into pages that are writable only until the code is in them, then executable.
    if (holder.flatten() != kErrorOk || holder.resolveUnresolvedLinks() != kErrorOk) return false;
    size_t size = holder.codeSize();
    size_t unit = (size_t)sysconf(_SC_PAGESIZE);
    size_t len = (size + unit - 1) / unit * unit;
    void *at = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return false;
    if (holder.relocateToBase((uint64_t)(uintptr_t)at) != kErrorOk ||
        holder.copyFlattenedData(at, len, CopySectionFlags::kPadTargetBuffer) != kErrorOk ||
        mprotect(at, len, PROT_READ | PROT_EXEC) != 0) {
        munmap(at, len);
        return false;
    }
    pages = at;
    pagesize = len;
    code = (nativefunction)at;
    return true;
}

int nativerun() {
    const int n = loaded.ncode;
    int64_t after = options.translateafter >= 0 ? options.translateafter
                                                : NATIVE_AFTER + (int64_t)NATIVE_AFTER_WORD * n;
    if (after > 0) {
        int r = runchecked(after, 0, -1, -1);
        if (r != rsPAUSED) return r;
    }
    // The checked path keeps its calls in the pool, which the native code shares and the
    // interpreter's fast path does not: with no code, the checked path goes on.
    if (!nativemake(nullptr)) return runchecked(INT64_MAX, 0, -1, -1);
    const int64_t limit = options.maxsteps < 0 ? INT64_MAX : options.maxsteps;
    const process &p = procs.row[0];
    for (;;) {
        // As the checked path's fetch: a fall past the last word fails there.
        if (p.pc == n + 1) break;
        int64_t give = limit - procs.steps;
        if (give > 0) {
            int g = (int)std::min<int64_t>(give, 1 << 30);
            int did = g - code(g);
            procs.steps += did;
            if (did > 0) continue;
        }
        // The word at pc on the checked path (at the step limit, its fetch fails), and the
        // words after it up to one the code takes over at.
        pausewords = made.takeover.data();
        int r = runchecked(give > 0 ? give : 1, 0, 0, -1);
        pausewords = nullptr;
        if (r != rsPAUSED) return r;
    }
    return runchecked(INT64_MAX, 0, -1, -1);
}
