// mapcheck: checks the map that `compile SOURCE -g` wrote against its source and object
// file (see checkmap in tests/fuzz/invariant.h); prints what is wrong and exits 1.
#include <fstream>
#include <sstream>

#include "tests/fuzz/invariant.h"

static std::string slurp(const char *path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: mapcheck SOURCE OBJECT MAP\n");
        return 2;
    }
    std::string why = inv::checkmap(slurp(argv[3]), slurp(argv[2]), slurp(argv[1]));
    if (why.empty()) return 0;
    printf("%s: %s\n", argv[3], why.c_str());
    return 1;
}
