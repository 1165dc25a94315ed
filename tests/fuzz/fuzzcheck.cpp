// fuzzcheck: runs compile and stackvm on many generated, mutated and limit-pushing inputs,
// a few processes at a time, and checks every run against the invariants of invariant.h.
// Each input comes from its own generator seeded by (seed, index), so one failing index is
// made again by --only, whatever the number of jobs.
//
//   fuzzcheck compile COMPILE [options] SEEDDIR...      generated and mutated sources
//   fuzzcheck vm STACKVM COMPILE [options] SEEDDIR...   compiled programs, then mutated
//   fuzzcheck files COMPILE FILE...                     check these sources as they are
//   fuzzcheck vmfiles STACKVM FILE...                   run these object files as they are
//   fuzzcheck maps STACKVM COMPILE [options] SRC        SRC's map, then mutated ones, beside
//       SRC's object file (the map reader)
//   fuzzcheck mapfiles STACKVM COMPILE SRC FILE...      these maps beside SRC's object file
//   fuzzcheck diff STACKVM COMPILE [options] SEEDDIR... every seed program, then compiled,
//       mutated and raw ones (rawobj, wordsobj): the fast and native paths against the checked one,
//       and the checked run against the invariants (see diffjob)
//   fuzzcheck check STACKVM COMPILE [options]           generated programs that keep their
//       addresses inside their objects, with their maps: plain and with --check (diffjob)
// options: --seed S (default 1)  --count N  --jobs J  --only INDEX  --keep DIR (failing
// inputs are saved there; default ./fuzz-failures)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fuzz/gen.h"
#include "tests/fuzz/invariant.h"

namespace fs = std::filesystem;

static std::string slurp(const std::string &path, bool *exists = nullptr) {
    std::ifstream f(path, std::ios::binary);
    if (exists) *exists = (bool)f;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

static void spit(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One process to run: its arguments, in a slot directory, with a file as standard input.
struct job {
    std::vector<std::string> argv;
    std::string stdinpath = "/dev/null";
    std::function<std::string(int status, const std::string &dir)> check; // "" when sound
    std::string input;                                      // the input, saved when the check fails
    std::string name;                                       // file name for the saved input
    std::vector<std::pair<std::string, std::string>> files; // more files for the run, by name
    std::string replay; // command that replays it, run where the input is saved
};

// posix_spawn rather than fork: the parent may carry a sanitizer's big mappings, which
// would make every fork slow.
static pid_t start(const job &j, const std::string &dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, j.stdinpath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    for (auto &a : j.argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int e = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) {
        fprintf(stderr, "fuzzcheck: cannot run %s: %s\n", args[0], strerror(e));
        exit(2);
    }
    // A hang shows up as the CPU limit's signal.
    struct rlimit cpu = {20, 20};
    prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
    return pid;
}

struct runner {
    int jobs = 4;
    std::string work, keep;
    uint64_t seed = 1;
    int failures = 0, runs = 0;
    std::map<int, int> statuses; // exit status -> runs, to show how deep the inputs reach

    // runall: make and run jobs 0..n-1 (or only `only`), `jobs` at a time.
    void runall(int n, long only, const std::function<job(int)> &make) {
        std::map<pid_t, std::pair<int, job>> live; // pid -> slot, job
        std::vector<int> freeslots;
        for (int s = jobs - 1; s >= 0; s--) {
            fs::create_directories(work + "/s" + std::to_string(s));
            freeslots.push_back(s);
        }
        std::map<pid_t, int> index;
        int next = only >= 0 ? (int)only : 0, end = only >= 0 ? (int)only + 1 : n;
        while (next < end || !live.empty()) {
            while (next < end && !freeslots.empty()) {
                int s = freeslots.back();
                freeslots.pop_back();
                std::string dir = work + "/s" + std::to_string(s);
                job j = make(next);
                if (j.argv.empty()) { // nothing to run for this index
                    freeslots.push_back(s);
                    next++;
                    continue;
                }
                spit(dir + "/" + j.name, j.input);
                for (auto &[name, text] : j.files)
                    spit(dir + "/" + name, text);
                pid_t pid = start(j, dir);
                index[pid] = next++;
                live.emplace(pid, std::make_pair(s, std::move(j)));
            }
            int st;
            pid_t pid = wait(&st);
            if (pid < 0) break;
            auto it = live.find(pid);
            if (it == live.end()) continue;
            int s = it->second.first;
            job j = std::move(it->second.second);
            live.erase(it);
            std::string dir = work + "/s" + std::to_string(s);
            int status = WIFSIGNALED(st) ? -WTERMSIG(st) : WEXITSTATUS(st);
            std::string why = j.check(status, dir);
            runs++;
            statuses[status]++;
            if (!why.empty()) fail(index[pid], j, why, dir);
            index.erase(pid);
            freeslots.push_back(s);
        }
    }

    void fail(int i, const job &j, const std::string &why, const std::string &dir) {
        failures++;
        if (failures > 20) return;
        fs::create_directories(keep);
        std::string saved =
            keep + "/" + std::to_string(seed) + "-" + std::to_string(i) + "-" + j.name;
        spit(saved, j.input);
        for (auto &[name, text] : j.files)
            spit(saved + "." + name, text);
        std::string err = slurp(dir + "/stderr");
        std::string out = slurp(dir + "/stdout");
        printf("FAIL seed %llu index %d: %s\n  input: %s\n", (unsigned long long)seed, i,
               why.c_str(), saved.c_str());
        printf("  standard output (tail): %s\n",
               out.substr(out.size() > 300 ? out.size() - 300 : 0).c_str());
        if (!err.empty()) printf("  standard error: %s\n", err.substr(0, 2000).c_str());
        printf("  replay: cp %s /tmp/%s && cd /tmp && %s\n", saved.c_str(), j.name.c_str(),
               j.replay.c_str());
        printf("  again:  fuzzcheck ... --seed %llu --only %d\n", (unsigned long long)seed, i);
        fflush(stdout);
    }
};

static std::vector<std::string> seedfiles(const std::vector<std::string> &dirs, const char *ext) {
    std::vector<std::string> v;
    for (auto &d : dirs) {
        if (fs::is_regular_file(d)) {
            v.push_back(d);
            continue;
        }
        if (!fs::is_directory(d)) continue;
        for (auto &e : fs::recursive_directory_iterator(d))
            if (e.is_regular_file() && e.path().extension() == ext) v.push_back(e.path().string());
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The sources of the rows of the golden tables (NAME.cases) under dirs: each row's lines
// between its "=== CASE" line and its "--- status N" line.
static std::vector<std::string> tablesources(const std::vector<std::string> &dirs) {
    std::vector<std::string> v;
    for (auto &t : seedfiles(dirs, ".cases")) {
        std::istringstream in(slurp(t));
        std::string line, src;
        bool insrc = false;
        while (std::getline(in, line)) {
            if (line.rfind("=== ", 0) == 0) {
                insrc = true;
                src.clear();
            } else if (insrc && line.rfind("--- status ", 0) == 0) {
                insrc = false;
                v.push_back(src);
            } else if (insrc)
                src += line + "\n";
        }
    }
    return v;
}

// A compile job on the source text s, in a slot directory, as "in.src": compiled with -W in
// the subdirectory w, with -g in g when withmap, then as it is, so that the job's status is
// the plain run's. Each run with a flag must print, exit and write the very same as the one
// without; the -W run's diagnostics must be sound, and the -g run's map pass checkmap.
static job compilejob(const std::string &compile, const std::string &s, bool withmap = false) {
    job j;
    std::string script = "rm -rf w && mkdir w && cp in.src w/ && cd w && \"$0\" in.src -W "
                         ">stdout 2>stderr; echo $? >status; cd .. && ";
    if (withmap)
        script +=
            "rm -rf g && mkdir g && cp in.src g/ && cd g && \"$0\" in.src -g >stdout 2>stderr; "
            "echo $? >status; cd .. && ";
    j.argv = {"/bin/sh", "-c", script + "exec \"$0\" in.src", compile};
    j.input = s;
    j.name = "in.src";
    j.replay = compile + " in.src && " + compile + " in.src -W" +
               (withmap ? " && " + compile + " in.src -g" : "");
    long size = (long)s.size();
    j.check = [size, withmap, s](int status, const std::string &dir) {
        bool has, whas;
        std::string obj = slurp(dir + "/in.obj", &has);
        std::string out = slurp(dir + "/stdout");
        std::string why = inv::checkcompile(status, out, slurp(dir + "/stderr"),
                                            has ? &obj : nullptr, "in.src", "in.obj", size);
        std::string wobj = slurp(dir + "/w/in.obj", &whas);
        fs::remove(dir + "/in.obj");
        if (!why.empty()) return why;
        if (atoi(slurp(dir + "/w/status").c_str()) != status)
            return std::string("with -W, the status differs");
        if (slurp(dir + "/w/stdout") != out) return std::string("with -W, standard output differs");
        if (has != whas || obj != wobj) return std::string("with -W, the object file differs");
        why = inv::checkdiags(status, slurp(dir + "/w/stderr"), "in.src");
        if (!withmap || !why.empty()) return why;
        std::string g = dir + "/g";
        bool gobj, gmap;
        std::string o2 = slurp(g + "/in.obj", &gobj), map = slurp(g + "/in.map", &gmap);
        if (slurp(g + "/stdout") != out)
            why = "with -g, the console differs";
        else if (!slurp(g + "/stderr").empty())
            why = "with -g, standard error is not empty";
        else if (atoi(slurp(g + "/status").c_str()) != status)
            why = "with -g, the status differs";
        else if (gobj != has || (has && o2 != obj))
            why = "with -g, the object file differs";
        else if (gmap != has)
            why = "with -g, a map without an object file or none with one";
        else if (has)
            why = inv::checkmap(map, obj, s);
        fs::remove_all(g);
        return why;
    };
    return j;
}

static std::string makesource(uint64_t seed, int i, const std::vector<std::string> &pool) {
    gen::rng r(seed * 1000003 + (uint64_t)i);
    int k = r.below(100);
    if (k < 20) return gen::program(r, r.below(8));
    if (k < 55 && !pool.empty()) return gen::mutate(r, r.pick(pool), pool);
    if (k < 80) return gen::mutate(r, gen::program(r, r.below(6)), pool);
    return gen::stress(r);
}

static job vmjob(const std::string &stackvm, const std::string &obj, uint64_t seed, int i) {
    gen::rng r(seed * 7000003 + (uint64_t)i);
    job j;
    j.input = r.chance(20) ? obj : gen::mutateobj(r, obj);
    j.name = "in.obj";
    j.argv = {stackvm, "--max-steps", std::to_string(r.chance(10) ? r.below(50) : 20000)};
    if (r.chance(15)) {
        static const int mems[] = {1, 100, 2000, 2001, 2100, 3000, 5000, 1 << 16};
        j.argv.push_back("--memory");
        j.argv.push_back(std::to_string(mems[r.below(8)]));
    }
    if (r.chance(20)) {
        static const int slices[] = {1, 2, 3, 7, 100, 2147483647};
        j.argv.push_back("--slice");
        j.argv.push_back(std::to_string(slices[r.below(6)]));
    }
    if (r.chance(15)) {
        static const int stacks[] = {1, 2, 16, 100, 8192, 40000};
        j.argv.push_back("--stack");
        j.argv.push_back(std::to_string(stacks[r.below(6)]));
    }
    if (r.chance(30)) j.argv.push_back("--check"); // the tags' steps on code no compiler wrote
    j.argv.push_back("in.obj");
    for (size_t a = 1; a < j.argv.size(); a++)
        j.replay += (a > 1 ? " " : "") + j.argv[a];
    j.replay = stackvm + " " + j.replay + " </dev/null";
    j.check = [](int status, const std::string &dir) {
        return inv::checkvm(status, slurp(dir + "/stderr"));
    };
    return j;
}

// diffjob: the object file obj run four times on the same input and options: on the
// interpreter with a step limit far past its end, which takes the checked path that runs
// every instruction singly; on the interpreter's fast path; on the native code from the
// start; and on the native code with that limit, translated after 50 steps (with tagged,
// the first with the check instead: --check).
// Standard output, standard error and the exit status must be the same.
// A run that reaches the limit (a loop that does not end) is not compared.
static const char diffsteps[] = "3000000";
static int compared, unended; // runs compared, and runs that reached the step limit
static job diffjob(const std::string &stackvm, const std::string &obj, const std::string &input,
                   const std::vector<std::string> &opts, const std::string &map = "",
                   bool tagged = false) {
    job j;
    j.input = obj;
    j.name = "in.obj";
    j.files = {{"in.input", input}};
    // With its map beside it, an error's place and call chain follow the error line; the
    // fast path and the checked one keep their calls apart, and must show the same chain.
    if (!map.empty()) j.files.push_back({"in.map", map});
    bool mapped = !map.empty();
    std::string o;
    for (auto &a : opts)
        o += " " + a;
    std::string vm = "'" + stackvm + "'";
    // The map names its source in.src: another program's, left in the slot by a compile job,
    // would draw the line that says the source has changed.
    std::string first = tagged ? " --check --max-steps " : " --interp --max-steps ";
    j.argv = {"/bin/sh", "-c",
              "rm -f in.src; " + vm + first + diffsteps + o +
                  " in.obj <in.input >c.out 2>c.err; echo $? >c.st;" +
                  " grep -q 'step limit reached' c.err && exit 0;" + vm + " --interp" + o +
                  " in.obj <in.input >f.out 2>f.err; echo $? >f.st;" + vm + " --translate-after 0" +
                  o + " in.obj <in.input >n.out 2>n.err; echo $? >n.st;" + vm +
                  " --translate-after 50 --max-steps " + diffsteps + o +
                  " in.obj <in.input >l.out 2>l.err; echo $? >l.st"};
    j.replay = stackvm + " --interp" + o + " in.obj <in.obj.in.input; " + stackvm +
               " --translate-after 0" + o + " in.obj <in.obj.in.input; " + stackvm + first +
               diffsteps + o + " in.obj <in.obj.in.input";
    const char *which = tagged ? " and --check runs differ" : " and checked paths differ";
    j.check = [mapped, which](int status, const std::string &dir) -> std::string {
        fs::remove(dir + "/in.map"); // the slot's next job runs without it
        if (status != 0) return "the test's shell exited with " + std::to_string(status);
        std::string cerr = slurp(dir + "/c.err");
        if (cerr.find("step limit reached") != std::string::npos) {
            unended++;
            return "";
        }
        compared++;
        std::string cst = slurp(dir + "/c.st"), fst = slurp(dir + "/f.st");
        if (cst != "0\n" && cst != "1\n" && cst != "2\n") return "checked run's exit status " + cst;
        std::string why =
            inv::checkvm(cst[0] - '0', mapped ? cerr.substr(0, cerr.find('\n') + 1) : cerr);
        if (!why.empty()) return "checked run: " + why;
        const char *parts[] = {"out", "err", "st"};
        // The interpreter's fast path, the native code, and the native code under the limit.
        const char *paths[][2] = {{"f", "fast"}, {"n", "native"}, {"l", "native with a limit"}};
        for (auto &path : paths)
            for (const char *p : parts) {
                std::string c = slurp(dir + "/c." + p), f = slurp(dir + "/" + path[0] + "." + p);
                if (c == f) continue;
                size_t at = 0;
                while (at < c.size() && at < f.size() && c[at] == f[at])
                    at++;
                auto near = [at](const std::string &t) {
                    size_t b = at > 40 ? at - 40 : 0;
                    return "'" + t.substr(b, 120) + "'";
                };
                return std::string(path[1]) + which + " in std" + p + " at byte " +
                       std::to_string(at) + ": " + path[1] + " " + near(f) + ", checked " + near(c);
            }
        return "";
    };
    return j;
}

// The map fuzzers' object file: SRC compiled with -g, its map and its run without a map.
struct fixedprogram {
    std::string obj, map, out, err;
    int status = -1;
};
static bool makefixed(const std::string &stackvm, const std::string &compile,
                      const std::string &src, const std::string &work, fixedprogram *f) {
    std::string d = work + "/fixed";
    fs::create_directories(d);
    spit(d + "/fixed.src", slurp(src));
    std::string cmd = "cd '" + d + "' && '" + compile +
                      "' fixed.src -g >/dev/null && mv fixed.map m && '" + stackvm +
                      "' --max-steps 100000 fixed.obj </dev/null >out 2>err";
    int st = std::system(cmd.c_str());
    f->obj = slurp(d + "/fixed.obj");
    f->map = slurp(d + "/m");
    f->out = slurp(d + "/out");
    f->err = slurp(d + "/err");
    f->status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return !f->obj.empty() && !f->map.empty() && f->status == 1;
}

// mapjob: stackvm run and listed with the map text beside the fixed object file; both held
// to inv::checkmaprun. used: the map must be used (the error's place follows its line).
static job mapjob(const std::string &stackvm, const fixedprogram &f, const std::string &map,
                  bool used = false) {
    job j;
    j.input = map;
    j.name = "in.map";
    j.files = {{"in.obj", f.obj}};
    std::string vm = "'" + stackvm + "'";
    j.argv = {"/bin/sh", "-c",
              vm + " --list --map in.map in.obj >l.out 2>l.err; echo $? >l.st; exec " + vm +
                  " --max-steps 100000 --map in.map in.obj"};
    j.replay = stackvm + " --max-steps 100000 --map in.map in.obj; " + stackvm +
               " --list --map in.map in.obj";
    j.check = [f, used](int status, const std::string &dir) -> std::string {
        std::string err = slurp(dir + "/stderr");
        std::string why =
            inv::checkmaprun(status, slurp(dir + "/stdout"), err, f.status, f.out, f.err, false);
        if (!why.empty()) return why;
        if (used && err.size() <= f.err.size()) return "the fixed program's own map is not used";
        why = inv::checkmaprun(atoi(slurp(dir + "/l.st").c_str()), "", slurp(dir + "/l.err"), 0, "",
                               "", true);
        return why.empty() ? "" : "--list: " + why;
    };
    return j;
}

static int usage() {
    fprintf(stderr, "usage: fuzzcheck compile COMPILE [options] SEEDDIR...\n"
                    "       fuzzcheck vm STACKVM COMPILE [options] SEEDDIR...\n"
                    "       fuzzcheck files COMPILE FILE...\n"
                    "       fuzzcheck vmfiles STACKVM FILE...\n"
                    "       fuzzcheck maps STACKVM COMPILE [options] SRC\n"
                    "       fuzzcheck mapfiles STACKVM COMPILE SRC FILE...\n"
                    "       fuzzcheck diff STACKVM COMPILE [options] SEEDDIR...\n"
                    "       fuzzcheck check STACKVM COMPILE [options]\n"
                    "options: --seed S --count N --jobs J --only INDEX --keep DIR\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string mode = argv[1];
    std::vector<std::string> tools, rest;
    runner run;
    int count = 1000;
    long only = -1;
    int ntools =
        mode == "vm" || mode == "diff" || mode == "maps" || mode == "mapfiles" || mode == "check"
            ? 2
            : 1;
    unsigned hw = std::thread::hardware_concurrency();
    run.jobs = (int)std::min(8u, std::max(2u, hw));
    run.keep = (fs::current_path() / "fuzz-failures").string();
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        auto val = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--seed")
            run.seed = strtoull(val().c_str(), nullptr, 10);
        else if (a == "--count")
            count = atoi(val().c_str());
        else if (a == "--jobs")
            run.jobs = std::max(1, atoi(val().c_str()));
        else if (a == "--only")
            only = atol(val().c_str());
        else if (a == "--keep")
            run.keep = fs::absolute(val()).string();
        else if ((int)tools.size() < ntools)
            tools.push_back(fs::absolute(a).string());
        else
            rest.push_back(a);
    }
    if ((int)tools.size() < ntools) return usage();
    char tmpl[] = "/tmp/fuzzcheckXXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    run.work = tmpl;

    if (mode == "compile") {
        std::vector<std::string> pool;
        for (auto &f : seedfiles(rest, ".src"))
            pool.push_back(slurp(f));
        for (auto &s : tablesources(rest))
            pool.push_back(s);
        printf("fuzzcheck compile: seed %llu, %d inputs, %zu seed files, %d jobs\n",
               (unsigned long long)run.seed, count, pool.size(), run.jobs);
        run.runall(count, only, [&](int i) {
            return compilejob(tools[0], makesource(run.seed, i, pool), true);
        });
    } else if (mode == "files") {
        std::vector<std::string> files = rest;
        run.runall((int)files.size(), only, [&](int i) {
            job j = compilejob(tools[0], slurp(files[i]), true);
            return j;
        });
    } else if (mode == "vm") {
        // First compile the seeds and some generated programs; the object files of those
        // that compile are what the machine then runs, as they are and mutated.
        std::vector<std::string> pool, objs;
        for (auto &f : seedfiles(rest, ".src"))
            pool.push_back(slurp(f));
        for (auto &f : seedfiles(rest, ".obj"))
            objs.push_back(slurp(f));
        int ngen = std::max(20, count / 8);
        for (int i = 0; i < ngen; i++) {
            gen::rng r(run.seed * 3000017 + (uint64_t)i);
            pool.push_back(gen::program(r, r.below(6)));
        }
        run.runall((int)pool.size(), -1, [&](int i) {
            job j = compilejob(tools[1], pool[i]);
            auto check = j.check;
            j.check = [check, &objs](int status, const std::string &dir) {
                bool has;
                std::string obj = slurp(dir + "/in.obj", &has);
                if (status == 0 && has) objs.push_back(obj);
                return check(status, dir);
            };
            return j;
        });
        printf("fuzzcheck vm: seed %llu, %d runs on %zu object files, %d jobs\n",
               (unsigned long long)run.seed, count, objs.size(), run.jobs);
        if (objs.empty()) {
            printf("no object file to run\n");
            return 1;
        }
        // Sorted, so that the pool and so every index are the same whatever the job order.
        std::sort(objs.begin(), objs.end());
        run.runall(count, only, [&](int i) {
            gen::rng r(run.seed * 5000011 + (uint64_t)i);
            return vmjob(tools[0], r.pick(objs), run.seed, i);
        });
    } else if (mode == "diff") {
        // The seed programs with their inputs (NAME.input beside NAME.src), each compiled and
        // run as it is; then count runs of generated programs, compiled or raw, some mutated.
        std::vector<std::string> srcs = seedfiles(rest, ".src"), srcins, seedobjs, seedins;
        std::vector<std::string> pool, objs;
        for (auto &f : srcs) {
            pool.push_back(slurp(f));
            srcins.push_back(slurp(f.substr(0, f.size() - 4) + ".input"));
        }
        int ngen = std::max(20, count / 8);
        for (int i = 0; i < ngen; i++) {
            gen::rng r(run.seed * 3000017 + (uint64_t)i);
            pool.push_back(gen::program(r, r.below(6)));
        }
        // The seeds are compiled with -g too, and their maps kept.
        std::vector<std::string> built(pool.size()), builtmaps(pool.size()), seedmaps;
        run.runall((int)pool.size(), -1, [&](int i) {
            job j = compilejob(tools[1], pool[i], (size_t)i < srcs.size());
            auto check = j.check;
            j.check = [check, &built, &builtmaps, i](int status, const std::string &dir) {
                bool has;
                std::string obj = slurp(dir + "/in.obj", &has);
                if (status == 0 && has) built[i] = obj;
                builtmaps[i] = slurp(dir + "/g/in.map");
                return check(status, dir);
            };
            return j;
        });
        int nseed = 0;
        for (size_t i = 0; i < pool.size(); i++) {
            if (built[i].empty()) continue;
            if (i < srcs.size()) {
                seedobjs.push_back(built[i]);
                seedins.push_back(srcins[i]);
                seedmaps.push_back(builtmaps[i]);
                nseed++;
            } else {
                objs.push_back(built[i]);
            }
        }
        printf("fuzzcheck diff: seed %llu, %d seed programs and %d runs, %d jobs\n",
               (unsigned long long)run.seed, nseed, count, run.jobs);
        if (objs.empty()) {
            printf("no object file to run\n");
            return 1;
        }
        std::sort(objs.begin(), objs.end());
        // Each seed program as it is, then with its map; then the generated ones.
        run.runall(2 * nseed + count, only, [&](int i) {
            if (i < nseed) return diffjob(tools[0], seedobjs[i], seedins[i], {});
            if (i < 2 * nseed)
                return diffjob(tools[0], seedobjs[i - nseed], seedins[i - nseed], {},
                               seedmaps[i - nseed]);
            gen::rng r(run.seed * 9000049 + (uint64_t)i);
            int k = r.below(100);
            std::string obj = k < 40   ? r.pick(objs)
                              : k < 60 ? gen::mutateobj(r, r.pick(objs))
                              : k < 85 ? gen::rawobj(r)
                                       : gen::wordsobj(r);
            std::string input;
            for (int n = r.below(40); n > 0; n--)
                input += r.chance(60) ? (char)('0' + r.below(10)) : " -\nx"[r.below(4)];
            std::vector<std::string> opts;
            if (r.chance(35)) {
                static const int mems[] = {2003, 2004, 2006, 2010, 2020, 2100, 3000, 1 << 16};
                opts = {"--memory", std::to_string(mems[r.below(8)])};
            }
            return diffjob(tools[0], obj, input, opts);
        });
        printf("fuzzcheck diff: %d runs compared, %d not (they reached the step limit)\n", compared,
               unended);
    } else if (mode == "check") {
        // count generated programs that keep within their objects, compiled with -g; each
        // that compiles run with its map and without, plain and with --check.
        std::vector<std::string> pool, objs, maps;
        for (int i = 0; i < count; i++) {
            gen::rng r(run.seed * 4000037 + (uint64_t)i);
            pool.push_back(gen::program(r, r.below(6), true, true));
        }
        std::vector<std::string> built(pool.size()), builtmaps(pool.size());
        run.runall((int)pool.size(), -1, [&](int i) {
            job j = compilejob(tools[1], pool[i], true);
            auto check = j.check;
            j.check = [check, &built, &builtmaps, i](int status, const std::string &dir) {
                bool has;
                std::string obj = slurp(dir + "/in.obj", &has);
                if (status == 0 && has) built[i] = obj;
                builtmaps[i] = slurp(dir + "/g/in.map");
                return check(status, dir);
            };
            return j;
        });
        for (size_t i = 0; i < pool.size(); i++)
            if (!built[i].empty()) objs.push_back(built[i]), maps.push_back(builtmaps[i]);
        printf("fuzzcheck check: seed %llu, %zu of %d programs compiled, %d jobs\n",
               (unsigned long long)run.seed, objs.size(), count, run.jobs);
        if (objs.empty()) {
            printf("no object file to run\n");
            return 1;
        }
        int n = (int)objs.size();
        run.runall(2 * n, only, [&](int i) {
            gen::rng r(run.seed * 6000011 + (uint64_t)i);
            std::string input;
            for (int k = r.below(40); k > 0; k--)
                input += r.chance(60) ? (char)('0' + r.below(10)) : " -\nx"[r.below(4)];
            return diffjob(tools[0], objs[i % n], input, {}, i < n ? maps[i] : "", true);
        });
        printf("fuzzcheck check: %d runs compared, %d not (they reached the step limit)\n",
               compared, unended);
    } else if (mode == "maps" || mode == "mapfiles") {
        // The fixed program's map as it is, then mutated ones (maps), or the files given.
        fixedprogram f;
        if (rest.empty() || !makefixed(tools[0], tools[1], rest[0], run.work, &f)) {
            printf("fuzzcheck %s: %s does not compile with -g to a program that fails\n",
                   mode.c_str(), rest.empty() ? "(no source)" : rest[0].c_str());
            return 1;
        }
        std::vector<std::string> files(rest.begin() + 1, rest.end());
        if (mode == "maps")
            printf("fuzzcheck maps: seed %llu, %d maps, %d jobs\n", (unsigned long long)run.seed,
                   count, run.jobs);
        run.runall(mode == "maps" ? count : (int)files.size(), only, [&](int i) {
            if (mode == "mapfiles") return mapjob(tools[0], f, slurp(files[i]));
            if (i == 0) return mapjob(tools[0], f, f.map, true);
            gen::rng r(run.seed * 11000027 + (uint64_t)i);
            std::string m = f.map;
            for (int k = 1 + (r.chance(30) ? r.below(4) : 0); k > 0; k--)
                m = gen::mutatemap(r, m);
            return mapjob(tools[0], f, m);
        });
    } else if (mode == "vmfiles") {
        std::vector<std::string> files = rest;
        run.runall((int)files.size(), only, [&](int i) {
            job j = vmjob(tools[0], "", 0, 0);
            j.input = slurp(files[i]);
            j.argv = {tools[0], "--max-steps", "100000", "in.obj"};
            return j;
        });
    } else {
        return usage();
    }
    fs::remove_all(run.work);
    printf("fuzzcheck %s: %d runs, %d failures; exit statuses:", mode.c_str(), run.runs,
           run.failures);
    for (auto &[st, n] : run.statuses)
        printf(" %d x%d", st, n);
    printf("\n");
    return run.failures ? 1 : 0;
}
