// AFL++ harness for compile: the real pass sequence on the input file with -W, with standard
// output and standard error caught in memory, so that the run invariants are checked inside
// the process: standard output as without -W, and sound diagnostics on standard error. A
// broken invariant aborts, which AFL++ records as a crash. The compiler ends an error run
// with exit(), so the check of such a run is an exit handler.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "tests/fuzz/invariant.h"

static int outfd, errfd, realerr = 2;
static const char *path;
static char objpath[4096];
static bool returned;

static std::string readall(int fd) {
    std::string s;
    char buf[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, (size_t)n);
    return s;
}

static void verify(int status) {
    fflush(stdout);
    fflush(stderr);
    std::string out = readall(outfd), err = readall(errfd);
    std::string obj;
    FILE *f = fopen(objpath, "rb");
    if (f) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            obj.append(buf, n);
        fclose(f);
    }
    struct stat st;
    long size = stat(path, &st) == 0 ? (long)st.st_size : 0;
    std::string why = inv::checkcompile(status, out, "", f ? &obj : nullptr, path, objpath, size);
    if (why.empty()) why = inv::checkdiags(status, err, path);
    remove(objpath);
    if (!why.empty()) {
        dprintf(realerr, "invariant broken: %s\n", why.c_str());
        abort();
    }
}

static void atexitcheck() {
    if (!returned) verify(255);
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    path = argv[1];
    objectname(path, objpath, sizeof objpath);
    remove(objpath);
    realerr = dup(2);
    outfd = memfd_create("stdout", 0);
    errfd = memfd_create("stderr", 0);
    dup2(outfd, 1);
    dup2(errfd, 2);
    atexit(atexitcheck);
    char flag[] = "-W";
    char *args[] = {argv[0], argv[1], flag, nullptr};
    int rc = runcompiler(3, args);
    returned = true;
    verify(rc & 255);
    return rc;
}
