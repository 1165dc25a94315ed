// gendir: writes generated inputs to a directory for the tests that run them elsewhere (the
// page's machine under node, the page itself): N files, each a program in the language
// (NNNN.src) or an object file of words no compiler writes (NNNN.obj), with an input
// beside it (NNNN.in). The same seed gives the same files. With --sound, the programs are
// ones that compile (the page takes only sources); with --within, ones that compile and keep
// every address inside the object it was made from (stackvm --check leaves them alone). With
// --edges, the object files
// written by hand at the machine's edges instead (NAME.obj and NAME.in, and NAME.mem, the
// words of data memory to run it with, where that is the edge).
// Usage: gendir DIR [--seed S] [--count N] [--sources PERCENT] [--sound] [--within]
//        gendir DIR --edges
#include "gen.h"

#include "codegen/target.h"
#include "stackvm/forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool write(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// input: what a program reads: numbers with blanks and signs, or bytes of any value.
static std::string input(gen::rng &r) {
    std::string s;
    int n = r.below(6);
    for (int i = 0; i < n; i++) {
        if (r.chance(70))
            s += (r.chance(20) ? "-" : "") + std::to_string(r.below(r.chance(80) ? 100 : 1 << 30));
        else
            s += (char)r.below(256);
        s += r.chance(50) ? " " : "\n";
    }
    return s;
}

// An object file of the code words w after `call main` and `sys 13` (main at 3), the data
// words from 2000 and the one symbol main.
static std::string object(const std::vector<int32_t> &w, const std::vector<int> &data = {}) {
    std::string s = "5678920\n1 " + std::to_string(w.size() + 2) + "\n";
    s += std::to_string(encode(opcall, 3)) + "\n" + std::to_string(encode(opsys, svcEND)) + "\n";
    for (int32_t x : w)
        s += std::to_string(x) + "\n";
    s += "2000 " + std::to_string(1999 + (int)data.size()) + "\n";
    for (int x : data)
        s += std::to_string(x) + " ";
    return s + "\n1\nmain 6 3 0 0\n";
}

struct edge {
    std::string name;
    std::string object;
    std::string input;
    int memory; // 0: the default
};

// edges: programs at the limits of the stack, the calls, the code's ends and the dispatch,
// words that read and write the stack through memory, and opcodes no table holds.
static std::vector<edge> edges() {
    std::vector<edge> e;
    auto op = [](int o, int32_t a = 0) { return encode(o, a); };
    // The illegal opcode whose number is the checked path's handler for illegal words, and
    // one past every table, in the middle of straight code.
    for (int ill : {(int)hILL, NOPCODES, 255})
        e.push_back({"illegal-" + std::to_string(ill),
                     object({op(opfun, 1), op(oplit, 1), op(oplit, 2), op(opadd), op(ill),
                             op(opsys, svcPRINTNUM), op(opret, 1)}),
                     "", 0});
    // A stack of 5 words (the memory ends 5 words above the globals): k pushes, then as many
    // prints, for k one short of it, filling it and one past it.
    for (int k = 4; k <= 6; k++) {
        std::vector<int32_t> w = {op(opfun, 1)};
        for (int i = 1; i <= k; i++)
            w.push_back(op(oplit, i));
        for (int i = 1; i <= k; i++)
            w.push_back(op(opsys, svcPRINTNUM));
        w.push_back(op(opret, 1));
        e.push_back({"stack-" + std::to_string(k) + "-of-5", object(w), "", 2005});
    }
    // A fun whose locals fill a stack of 8 words, and pass it by one and by two.
    for (int v = 8; v <= 10; v++)
        e.push_back({"fun-" + std::to_string(v) + "-of-8",
                     object({op(opfun, v), op(opget, 1), op(opsys, svcPRINTNUM), op(opret, v)}), "",
                     2008});
    // The largest fun, which no stack holds, in block after block.
    {
        std::vector<int32_t> w;
        for (int i = 0; i < 64; i++)
            w.insert(w.end(), {op(opfun, (1 << 23) - 1), op(oplit, 1), op(opjt, 1)});
        w.push_back(op(opret, 1));
        e.push_back({"fun-largest", object(w), "", 0});
    }
    // Calls to the limit of active calls, with and without a word on the stack each.
    e.push_back({"calls-to-limit", object({op(opfun, 1), op(opcall, 3)}), "", 0});
    e.push_back({"calls-and-stack", object({op(opfun, 2), op(oplit, 1), op(opcall, 3)}), "", 0});
    // Leaving the code: a jump to the end marker and past it, a taken jt to the end marker,
    // a fall past the last word, a ret to the word after a call in the last word.
    e.push_back({"jmp-end", object({op(opfun, 1), op(opjmp, 2)}), "", 0});
    e.push_back({"jmp-past-end", object({op(opfun, 1), op(opjmp, 3)}), "", 0});
    e.push_back({"jt-end", object({op(opfun, 1), op(oplit, 1), op(opjt, 2)}), "", 0});
    e.push_back({"fall-off", object({op(opfun, 1), op(oplit, 7), op(opsys, svcPRINTNUM)}), "", 0});
    e.push_back(
        {"ret-past-end", object({op(opfun, 1), op(opjmp, 2), op(opret, 1), op(opcall, 5)}), "", 0});
    // The stack read and written as memory: popped words read back through ldx, a word on
    // the stack and one above it overwritten by stx, a global address on the stack for ld
    // and st (the stack starts at 2000, right above the empty data).
    e.push_back({"stack-as-memory", object({op(opfun, 1),   op(oplit, 11),
                                            op(oplit, 22),  op(opadd),
                                            op(opref, 0),   op(oplit, 1),
                                            op(opldx),      op(opsys, svcPRINTNUM),
                                            op(opref, 0),   op(oplit, 2),
                                            op(opldx),      op(opsys, svcPRINTNUM),
                                            op(oplit, 11),  op(oplit, 22),
                                            op(opref, 0),   op(oplit, 1),
                                            op(oplit, 99),  op(opstx),
                                            op(opref, 0),   op(oplit, 3),
                                            op(oplit, 98),  op(opstx),
                                            op(opadd),      op(opsys, svcPRINTNUM),
                                            op(oplit, 5),   op(oplit, 6),
                                            op(oplit, 7),   op(opst, 2001),
                                            op(opld, 2002), op(opsys, svcPRINTNUM),
                                            op(opadd),      op(opsys, svcPRINTNUM),
                                            op(opret, 1)}),
                 "", 0});
    // Reading past the end of the input, bytes and numbers.
    e.push_back({"input-end",
                 object({op(opfun, 1), op(opsys, svcREADBYTE), op(opsys, svcPRINTNUM),
                         op(opsys, svcREADNUM), op(opsys, svcPRINTNUM), op(opsys, svcREADBYTE),
                         op(opsys, svcPRINTNUM), op(opsys, svcREADNUM), op(opsys, svcPRINTNUM),
                         op(opret, 1)}),
                 "-12", 0});
    // Output past the MiB after which a run hands it over, printed by strings, numbers and
    // characters: n times the words of each round, then dec, get and jt back.
    auto rounds = [&](const std::string &name, std::vector<int32_t> round, int n,
                      const std::vector<int> &data) {
        std::vector<int32_t> w = {op(opfun, 2), op(oplit, n), op(opput, 1)};
        int again = (int)w.size();
        w.insert(w.end(), round.begin(), round.end());
        w.insert(w.end(), {op(opdec, 1), op(opget, 1)});
        w.push_back(op(opjt, again - (int)w.size()));
        w.push_back(op(opret, 2));
        e.push_back({name, object(w, data), "", 0});
    };
    std::vector<int> line(2000, 'y');
    line.push_back(0);
    rounds("print-strings", {op(oplit, 2000), op(opsys, svcPRINTSTR)}, 1500, line);
    rounds("print-numbers", {op(oplit, -1234567), op(opsys, svcPRINTNUM)}, 400000, {});
    std::vector<int32_t> chars;
    for (int i = 0; i < 20; i++)
        chars.insert(chars.end(), {op(oplit, 'a' + i), op(opsys, svcPRINTCHAR)});
    rounds("print-chars", chars, 70000, {});
    // Code as long as the dispatch allows (65520 entries, for the addresses 0 to the end
    // marker) and one word longer, and as long but with a body past what the browsers
    // compile: each runs, on the checked path where it is not translated.
    for (int n : {65518, 65519}) {
        std::vector<int32_t> w = {op(opfun, 1)};
        while ((int)w.size() < n - 3)
            w.insert(w.end(), {op(oplit, 65 + (int)w.size() % 26), op(opsys, svcPRINTCHAR)});
        w.resize((size_t)n - 3);
        w.push_back(op(opret, 1));
        e.push_back({"code-" + std::to_string(n), object(w), "", 0});
    }
    {
        std::vector<int32_t> w = {op(opfun, 1)};
        while ((int)w.size() < 65518 - 3)
            w.insert(w.end(), {op(opget, 1), op(opjt, 1)});
        w.resize(65518 - 3);
        w.push_back(op(opret, 1));
        e.push_back({"code-65518-branches", object(w), "", 0});
    }
    return e;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gendir DIR [--seed S] [--count N] [--sources PERCENT] [--sound] "
                        "[--within] | gendir DIR --edges\n");
        return 2;
    }
    std::string dir = argv[1];
    if (argc == 3 && strcmp(argv[2], "--edges") == 0) {
        for (const edge &x : edges()) {
            std::string base = dir + "/" + x.name;
            if (!write(base + ".obj", x.object) || !write(base + ".in", x.input) ||
                (x.memory && !write(base + ".mem", std::to_string(x.memory) + "\n"))) {
                fprintf(stderr, "gendir: cannot write %s\n", base.c_str());
                return 1;
            }
        }
        return 0;
    }
    uint64_t seed = 1;
    int count = 100, sources = 60;
    bool sound = false, within = false;
    for (int i = 2; i < argc; i++) {
        bool value = i + 1 < argc;
        if (strcmp(argv[i], "--sound") == 0)
            sound = true;
        else if (strcmp(argv[i], "--within") == 0)
            within = true;
        else if (value && strcmp(argv[i], "--seed") == 0)
            seed = strtoull(argv[++i], nullptr, 10);
        else if (value && strcmp(argv[i], "--count") == 0)
            count = atoi(argv[++i]);
        else if (value && strcmp(argv[i], "--sources") == 0)
            sources = atoi(argv[++i]);
    }
    for (int i = 0; i < count; i++) {
        gen::rng r(seed * 9000011 + (uint64_t)i);
        char name[32];
        snprintf(name, sizeof name, "/%04d", i);
        std::string base = dir + name;
        bool ok;
        if (r.below(100) < sources) {
            ok = write(base + ".src", gen::program(r, 1 + r.below(5), sound, within));
        } else {
            int k = r.below(3);
            std::string obj = k == 0   ? gen::rawobj(r)
                              : k == 1 ? gen::wordsobj(r)
                                       : gen::mutateobj(r, gen::wordsobj(r));
            ok = write(base + ".obj", obj);
        }
        if (!ok || !write(base + ".in", input(r))) {
            fprintf(stderr, "gendir: cannot write %s\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
