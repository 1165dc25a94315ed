// AFL++ harness for stackvm: its own command line, loader and interpreter on the input file
// with a step limit, standard error caught in memory and checked against the run invariants.
// A broken invariant aborts, which AFL++ records as a crash.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/invariant.h"

int stackvmmain(int argc, char **argv); // stackvm's main, renamed for this build

static int errfd, realerr = 2;
static bool returned;

static void verify(int status) {
    fflush(stdout);
    fflush(stderr);
    std::string err;
    char buf[65536];
    lseek(errfd, 0, SEEK_SET);
    for (ssize_t n; (n = read(errfd, buf, sizeof buf)) > 0;)
        err.append(buf, (size_t)n);
    // After an exit() inside the machine the status is unknown; the error line must still
    // be one at most.
    if (status < 0) status = err.empty() ? 0 : 2;
    std::string why = inv::checkvm(status, err);
    if (!why.empty()) {
        dprintf(realerr, "invariant broken: %s\n", why.c_str());
        abort();
    }
}

static void atexitcheck() {
    if (!returned) verify(-1);
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    realerr = dup(2);
    errfd = memfd_create("stderr", 0);
    dup2(errfd, 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    atexit(atexitcheck);
    // Short turns, so that programs that start processes switch between them often.
    char a0[] = "stackvm", a1[] = "--max-steps", a2[] = "100000", a3[] = "--slice", a4[] = "5";
    char *args[] = {a0, a1, a2, a3, a4, argv[1], nullptr};
    int rc = stackvmmain(6, args);
    returned = true;
    verify(rc);
    return rc;
}
