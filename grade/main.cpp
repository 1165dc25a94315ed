// stackgrade's command line: the options, a worker process per submission on every core,
// the progress bar, the report and the exit status (0 all passed, 1 a case failed, 2 for a
// usage error or a bad cases file).
#include "grade/grade.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <csignal>
#include <ftw.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Options are read into locals of main, and --link ends early in printlink. Otherwise the cases
// file is read once and each submission is graded in a forked worker. A worker hands its subresult
// back as bytes in a file of its own scratch folder, and the parent reads that file once waitpid
// reports the worker's end, storing the result under the submission's index. From there --save
// rewrites the cases file, or a report function builds the text for standard output. The signals
// are blocked before the first fork, because the wait loop relies on none of them arriving between
// its test and its sleep.
static const char usage[] =
    "stackgrade [--format text|json|tap|tap13|junit|gradescope] [--view student|teacher] "
    "[--csv FILE] [--jobs N] [--save] CASES SUBMISSION.src...";

// Printed after the usage line by --help. The parser in main compares option names on its own, so
// a new option has to be added there, in usage and here.
static const char help[] =
    "Compiles each submission with compile -g -W, runs it on the machine against every case\n"
    "of the cases file, and reports the score and what each failed case needs mended.\n"
    "Object files and maps go to a scratch folder, never beside the submissions.\n"
    "\n"
    "  --format F     the report: text (default), json, tap (TAP version 14), tap13 (the\n"
    "                 same as TAP version 13, for harnesses that know no later one), junit\n"
    "                 (JUnit XML) or gradescope (an autograder platform's results.json; one\n"
    "                 submission)\n"
    "  --view V       student (default): a hidden case shows only whether it passed;\n"
    "                 teacher: its input and outputs too\n"
    "  --csv FILE     also write the table of scores to FILE, for a spreadsheet\n"
    "  --jobs N       grade N submissions at once (default: one per core)\n"
    "  --save         run the one submission given, a model solution, and fill the empty\n"
    "                 '--- output' sections of the cases file with what it prints\n"
    "  --link         with the cases file alone: print the fragment of the page's link\n"
    "                 to the exercise, its text and visible cases, for the learner's Check\n"
    "  --help         print this text\n"
    "  --version      print the version\n"
    "\n"
    "Exit status: 0 when every case of every submission passed, 1 when one did not, 2 for\n"
    "a usage error or a cases file that cannot be used.\n";

// Returns the exit status for a usage error, so that main can write return fail(...) in one step.
static int fail(const std::string &text) {
    fprintf(stderr, "stackgrade: %s (usage: %s)\n", text.c_str(), usage);
    return 2;
}

// A file that is missing or cannot be opened gives an empty string, not an error; main leaves it
// to resultfrombytes to reject what a worker did not write.
static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The callback for nftw, which stops its walk at the first nonzero return, so one entry that
// cannot be removed ends the removal there.
static int removeone(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

static bool writefile(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // too, since buffered bytes may fail to reach the disk only then.
    return fclose(f) == 0 && ok;
}

// progress: the bar on standard error, drawn anew after each submission graded.
static void progress(size_t done, size_t total) {
    constexpr size_t W = 30;
    // Whole cells, rounded down: 2 of 8 done gives 2 * 30 / 8 = 7 marks and 23 dots. A total of
    // zero draws a full bar instead of dividing by zero.
    size_t filled = total ? done * W / total : W;
    fprintf(stderr, "\rgrading [%s%s] %zu/%zu", std::string(filled, '#').c_str(),
            std::string(W - filled, '.').c_str(), done, total);
    // The finished bar is wiped from its line, so that the report starts on a clean one.
    if (done == total) fprintf(stderr, "\r\033[K");
    fflush(stderr);
}

// base64url: the bytes as the page's links write them (no padding).
static std::string base64url(const std::string &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string s;
    size_t i = 0;
    // Three bytes make 24 bits, written as four digits of 6 bits from the top down: "Man" becomes
    // "TWFu". The casts to uint8_t keep a byte above 127 from being sign-extended over its
    // neighbours.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint8_t)bytes[i] << 16 | (uint8_t)bytes[i + 1] << 8 | (uint8_t)bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            s += digits[(v >> k) & 63];
    }
    // One byte left over gives two digits and two bytes give three, the missing low bits being
    // zero: "M" becomes "TQ" and "Ma" becomes "TWE".
    if (size_t left = bytes.size() - i) {
        uint32_t v = (uint8_t)bytes[i] << 16 | (left > 1 ? (uint8_t)bytes[i + 1] << 8 : 0);
        s += digits[(v >> 18) & 63];
        s += digits[(v >> 12) & 63];
        if (left > 1) s += digits[(v >> 6) & 63];
    }
    return s;
}

// printlink: the fragment of the page's link to an exercise, its hidden cases left out (they
// never reach the page), with an empty program.
static int printlink(const std::string &path) {
    casesfile f;
    std::string err;
    if (!readcases(path, &f, &err)) {
        fprintf(stderr, "stackgrade: %s\n", err.c_str());
        return 2;
    }
    // Stays false for a file whose cases are all hidden, and for one with no cases at all.
    bool any = false;
    for (const gradecase &c : f.cases)
        any = any || !c.hidden;
    if (!any) {
        fprintf(stderr, "stackgrade: %s: every case is hidden: the page would have none to check\n",
                path.c_str());
        return 2;
    }
    printf("#src=&ex=%s\n", base64url(visiblecases(f)).c_str());
    return 0;
}

// An interrupt or a termination while grading: the workers are ended and the scratch
// folder removed before stackgrade ends by the same signal.
static volatile sig_atomic_t stopsignal;
// Does no more than store the number, as little else is allowed in a signal handler; the wait loop
// in main does the cleaning up. If two signals come, the later number is kept.
static void onsignal(int s) { stopsignal = s; }
static void onchild(int) {} // only to end sigsuspend when a worker ends
// One list for the three places that must agree: installing the handlers, resetting them in a
// worker and resetting them after grading.
static const int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};

int main(int argc, char **argv) {
    std::string format = "text", csv;
    bool teacher = false, save = false, link = false;
    long jobs = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<std::string> files;
    // Options and file names may be mixed in any order; names keep their order in files. A wrong
    // option returns at once, so the first one on the line is the one reported, while --help and
    // --version end the run where they are met.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--help") {
            printf("usage: %s\n%s", usage, help);
            return 0;
        } else if (a == "--version") {
            printf("stackgrade (stacktools) " STACKTOOLS_VERSION "\n");
            return 0;
        } else if (a == "--format") {
            if (!more) return fail("--format needs text, json, tap, tap13, junit or gradescope");
            format = argv[++i];
            if (format != "text" && format != "json" && format != "tap" && format != "tap13" &&
                format != "junit" && format != "gradescope")
                return fail("--format needs text, json, tap, tap13, junit or gradescope, not " +
                            format);
        } else if (a == "--view") {
            // A missing value becomes the empty string, which the next test rejects like any other
            // unknown view.
            std::string v = more ? argv[++i] : "";
            if (v != "student" && v != "teacher") return fail("--view needs student or teacher");
            teacher = v == "teacher";
        } else if (a == "--csv") {
            if (!more) return fail("--csv needs a file");
            csv = argv[++i];
        } else if (a == "--jobs") {
            char *end = nullptr;
            jobs = more ? strtol(argv[++i], &end, 10) : 0;
            // "4x" is refused because end stops at the x, an empty argument because it reads as 0,
            // and a number too large for a long because strtol then returns a value beyond 1024.
            if (!more || *end != 0 || jobs < 1 || jobs > 1024)
                return fail("--jobs needs a number from 1 to 1024");
        } else if (a == "--save") {
            save = true;
        } else if (a == "--link") {
            // Only noted here, since the check that the cases file stands alone needs the whole
            // command line.
            link = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here: it is taken as a file name.
            return fail("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return fail("no cases file given");
    if (link) {
        if (files.size() != 1) return fail("--link takes the cases file alone");
        return printlink(files[0]);
    }
    if (files.size() == 1) return fail("no submission given");
    // files[0] is the cases file, so submission k is files[k + 1] throughout.
    size_t nsub = files.size() - 1;
    if (save && nsub != 1) return fail("--save takes one submission, the model solution");
    if (format == "gradescope" && nsub != 1)
        return fail("--format gradescope grades one submission");

    // The compiler: the compile binary beside this one, as make install and the build put it.
    char self[4096];
    // readlink writes no terminating zero, so the string is built from the length it returns. If
    // the link cannot be read, argv[0] serves instead.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string compiler = n > 0 ? std::string(self, (size_t)n) : std::string(argv[0]);
    size_t slash = compiler.rfind('/');
    // The last path component is replaced: /usr/bin/stackgrade gives /usr/bin/compile, and a bare
    // name without a slash gives ./compile.
    compiler =
        (slash == std::string::npos ? std::string(".") : compiler.substr(0, slash)) + "/compile";
    if (access(compiler.c_str(), X_OK) != 0) {
        fprintf(stderr, "stackgrade: no compiler beside it: %s: %s\n", compiler.c_str(),
                strerror(errno));
        return 2;
    }

    casesfile f;
    std::string err;
    // Read before any fork, so that each worker inherits the parsed cases and a bad file is
    // reported once, before a scratch folder exists.
    if (!readcases(files[0], &f, &err)) {
        fprintf(stderr, "stackgrade: %s\n", err.c_str());
        return 2;
    }

    // The signals that end a run stay blocked but while it waits for a worker (sigsuspend),
    // so that none comes between the test of stopsignal and the wait.
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onsignal;
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (int sig : stopsignals) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&blocked, sig);
    }
    // SIGCHLD needs a handler although it does nothing: by default the signal is ignored, and
    // sigsuspend returns only after a handler has run.
    sa.sa_handler = onchild;
    sigaction(SIGCHLD, &sa, nullptr);
    sigaddset(&blocked, SIGCHLD);
    // The former mask is kept in old, which serves three times: during sigsuspend, in each worker,
    // and when the parent has finished grading.
    sigprocmask(SIG_BLOCK, &blocked, &old);

    // The scratch folder: a folder of each submission's own, removed at the end.
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made in the root directory.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/stackgrade.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it is given a writable copy ending in a zero
    // byte.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        fprintf(stderr, "stackgrade: cannot make a scratch folder %s: %s\n", templ.c_str(),
                strerror(errno));
        return 2;
    }
    std::string scratch = name.data();

    // Indexed by the order on the command line, so the reports keep that order whichever worker
    // ends first. running maps a worker's pid back to this index.
    std::vector<subresult> all(nsub);
    std::map<pid_t, size_t> running;
    // Drawn only when standard error is a terminal, so that a log file gets no control characters.
    bool bar = isatty(2) && !save;
    size_t next = 0, done = 0;
    if (bar) progress(0, nsub);
    while (done < nsub) {
        // Tops the workers up to the limit; after that, each pass of the outer loop collects one
        // worker and so frees one place.
        while (next < nsub && (long)running.size() < jobs) {
            std::string dir = scratch + "/" + std::to_string(next);
            mkdir(dir.c_str(), 0700);
            // Emptied before the fork, so that a worker does not start with a copy of text the
            // parent has yet to print.
            fflush(stdout);
            fflush(stderr);
            pid_t pid = fork();
            if (pid < 0) {
                fprintf(stderr, "stackgrade: cannot start a worker: %s\n", strerror(errno));
                nftw(scratch.c_str(), removeone, 16, FTW_DEPTH | FTW_PHYS);
                return 2;
            }
            // Each worker leads a process group of its own, with the compiler it runs, so
            // that a stop ends the compiler too, rather than leave it writing in the scratch
            // folder as it is removed (set on both sides: whichever runs first).
            if (pid == 0) {
                setpgid(0, 0);
                // The worker inherits the parent's handlers and blocked signals. The blocked mask
                // would even outlast an exec, so both are put back before grading starts.
                for (int sig : stopsignals)
                    signal(sig, SIG_DFL);
                signal(SIGCHLD, SIG_DFL);
                sigprocmask(SIG_SETMASK, &old, nullptr);
                subresult r =
                    gradeone(f, compiler, files[next + 1], dir, save ? OUTPUT_BOUND : OUTPUT_KEPT);
                // _exit skips the exit handlers and stream buffers inherited from the parent.
                // Status 3 makes the parent record this submission as not graded.
                _exit(writefile(dir + "/result", resultbytes(r)) ? 0 : 3);
            }
            setpgid(pid, pid);
            running[pid] = next++;
        }
        int st = 0;
        pid_t pid;
        // waitpid gives 0 while workers run and none has ended. sigsuspend opens the mask and
        // sleeps in one step, so a SIGCHLD already pending wakes it at once, and the loop then
        // asks again.
        while ((pid = waitpid(-1, &st, WNOHANG)) == 0 && !stopsignal)
            sigsuspend(&old);
        // The negative pid kills the worker's whole group. Each child is then reaped before the
        // folder is removed, so that no worker is still adding files to it.
        if (stopsignal) {
            for (const auto &w : running)
                kill(-w.first, SIGKILL);
            while (waitpid(-1, nullptr, 0) > 0) {
            }
            nftw(scratch.c_str(), removeone, 16, FTW_DEPTH | FTW_PHYS);
            if (bar) fprintf(stderr, "\r\033[K");
            // With the default action restored and the signal unblocked, raise ends the process by
            // that signal, and the calling shell sees an interrupted run rather than an ordinary
            // exit status.
            signal(stopsignal, SIG_DFL);
            sigprocmask(SIG_SETMASK, &old, nullptr);
            raise(stopsignal);
            return 2;
        }
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = running.find(pid);
        if (it == running.end()) continue;
        size_t k = it->second;
        running.erase(it);
        std::string dir = scratch + "/" + std::to_string(k);
        subresult &r = all[k];
        // A result counts only if the worker exited with 0, its bytes can be read back, and it
        // holds one entry per case; the reports pair entries with cases by index.
        if (!(WIFEXITED(st) && WEXITSTATUS(st) == 0) ||
            !resultfrombytes(slurp(dir + "/result"), &r) || r.cases.size() != f.cases.size()) {
            // A fault of stackgrade's own: said as such, with what the worker wrote.
            r = subresult();
            r.path = files[k + 1];
            r.internal = WIFSIGNALED(st)
                             ? "its worker ended by signal " + std::to_string(WTERMSIG(st))
                             : "its worker gave no result";
            // Filled to the full number of cases, so that the reports can index this submission
            // like the others.
            r.cases.assign(f.cases.size(), caseresult());
            for (caseresult &c : r.cases) {
                c.status = stERROR;
                c.headline = "not graded: stackgrade failed";
            }
        }
        done++;
        if (bar) progress(done, nsub);
    }
    nftw(scratch.c_str(), removeone, 16, FTW_DEPTH | FTW_PHYS);
    // A signal from here on ends stackgrade as it would any program.
    for (int sig : stopsignals)
        signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);

    bool allpassed = true;
    // Anything but stPASS clears this, a skipped case included, even though reporttap prints a
    // skipped case as ok.
    for (const subresult &r : all)
        for (const caseresult &c : r.cases)
            allpassed = allpassed && c.status == stPASS;

    if (save) {
        std::string text;
        std::vector<std::string> filled;
        if (!all[0].compiled) {
            fprintf(stderr, "stackgrade: the model solution %s does not compile:\n%s",
                    files[1].c_str(), all[0].compileerror.c_str());
            return 1;
        }
        // text receives the new contents of the cases file and filled the names of the cases that
        // were filled; nothing is written to disk until both are known.
        if (!savecases(f, all[0], &text, &filled, &err)) {
            fprintf(stderr, "stackgrade: nothing saved: %s\n", err.c_str());
            return 1;
        }
        // Only cases that already had an expected output are checked here. A mismatch is reported
        // but does not stop the save.
        for (size_t k = 0; k < f.cases.size(); k++)
            if (!f.cases[k].output.empty() && all[0].cases[k].status != stPASS)
                fprintf(stderr, "stackgrade: the model solution fails case %s: %s\n",
                        f.cases[k].name.c_str(), all[0].cases[k].headline.c_str());
        if (filled.empty()) {
            printf("stackgrade: no empty output section to fill in %s\n", files[0].c_str());
            return 0;
        }
        // A new file put in the old one's place, so that a failed write loses nothing.
        std::string temp = files[0] + ".stackgrade-new";
        // The temporary name lies in the same folder, so rename stays within one file system and
        // replaces the old file in a single step.
        if (!writefile(temp, text) || rename(temp.c_str(), files[0].c_str()) != 0) {
            fprintf(stderr, "stackgrade: cannot write %s: %s\n", files[0].c_str(), strerror(errno));
            remove(temp.c_str());
            return 2;
        }
        std::string names;
        for (const std::string &n : filled)
            names += (names.empty() ? "" : ", ") + n;
        printf("stackgrade: filled the output of %zu %s in %s from %s: %s\n", filled.size(),
               filled.size() == 1 ? "case" : "cases", files[0].c_str(), files[1].c_str(),
               names.c_str());
        return 0;
    }

    reportopts o;
    o.teacher = teacher;
    o.casespath = files[0];
    // format was checked while parsing, so the last branch stands for text alone. The two TAP
    // versions share one function and differ in the number passed.
    std::string out = format == "json"         ? reportjson(f, all, o)
                      : format == "tap"        ? reporttap(f, all, o, 14)
                      : format == "tap13"      ? reporttap(f, all, o, 13)
                      : format == "junit"      ? reportjunit(f, all, o)
                      : format == "gradescope" ? reportresults(f, all[0], o)
                                               : reporttext(f, all, o);
    fwrite(out.data(), 1, out.size(), stdout);
    // Buffered output may fail only when it is flushed, for example on a full disk, so the flush
    // is tested before an exit status vouches for the report.
    if (fflush(stdout) != 0) {
        fprintf(stderr, "stackgrade: cannot write the report\n");
        return 2;
    }
    // Written after the report, so a table that cannot be written still leaves the report printed,
    // but the status becomes 2 whatever the scores.
    if (!csv.empty() && !writefile(csv, reportcsv(f, all))) {
        fprintf(stderr, "stackgrade: cannot write %s: %s\n", csv.c_str(), strerror(errno));
        return 2;
    }
    return allpassed ? 0 : 1;
}
