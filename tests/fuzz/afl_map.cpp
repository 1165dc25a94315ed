// AFL++ harness for the machine's map reader: the input file is a map given with --map to
// stackvm's own command line, beside a fixed object file (tests/fuzz/mapfixed.src compiled),
// run and listed. The same object file is run without a map first; each run with the map
// must print and end as that one, but for what the map adds on standard error
// (inv::checkmaprun). A broken invariant aborts, which AFL++ records as a crash.
// Usage: afl_map MAP OBJ
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/invariant.h"

int stackvmmain(int argc, char **argv); // stackvm's main, renamed for this build

static int outfd, errfd, realerr = 2;

static std::string take(int fd) {
    fflush(stdout);
    fflush(stderr);
    std::string s;
    char buf[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, (size_t)n);
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) abort();
    return s;
}

// run: stackvm with these arguments; its status, standard output and error.
static int run(std::vector<std::string> args, std::string *out, std::string *err) {
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int st = stackvmmain((int)args.size(), argv.data());
    *out = take(outfd);
    *err = take(errfd);
    return st;
}

static void check(const std::string &why) {
    if (why.empty()) return;
    dprintf(realerr, "invariant broken: %s\n", why.c_str());
    abort();
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    realerr = dup(2);
    outfd = memfd_create("stdout", 0);
    errfd = memfd_create("stderr", 0);
    dup2(outfd, 1);
    dup2(errfd, 2);
    std::string map = argv[1], obj = argv[2], pout, perr, out, err;
    int plain = run({"stackvm", "--max-steps", "100000", obj}, &pout, &perr);
    int st = run({"stackvm", "--max-steps", "100000", "--map", map, obj}, &out, &err);
    check(inv::checkmaprun(st, out, err, plain, pout, perr, false));
    st = run({"stackvm", "--list", "--map", map, obj}, &out, &err);
    check(inv::checkmaprun(st, out, err, 0, "", "", true));
    return 0;
}
