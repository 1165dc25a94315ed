// gendir: writes generated inputs to a directory for the tests that run them elsewhere (the
// page's machine under node, the page itself): N files, each a program in the language
// (NNNN.src) or an object file of words no compiler writes (NNNN.obj), with an input
// beside it (NNNN.in). The same seed gives the same files.
// Usage: gendir DIR [--seed S] [--count N] [--sources PERCENT]
#include "gen.h"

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

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gendir DIR [--seed S] [--count N] [--sources PERCENT]\n");
        return 2;
    }
    std::string dir = argv[1];
    uint64_t seed = 1;
    int count = 100, sources = 60;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--seed") == 0)
            seed = strtoull(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--count") == 0)
            count = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--sources") == 0)
            sources = atoi(argv[i + 1]);
    }
    for (int i = 0; i < count; i++) {
        gen::rng r(seed * 9000011 + (uint64_t)i);
        char name[32];
        snprintf(name, sizeof name, "/%04d", i);
        std::string base = dir + name;
        bool ok;
        if (r.below(100) < sources) {
            ok = write(base + ".src", gen::program(r, 1 + r.below(5)));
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
