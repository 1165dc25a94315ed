// The grading of one submission: compiled with -g -W in a process of its own (the
// compiler ends its run with exit), its object file and map in the scratch folder, then
// each case run on the machine in this process, through the library's host calls.
#include "grade/grade.h"
#include "stackvm/map.h"
#include "stackvm/stackvm.h"

#include <nlohmann/json.hpp> // Debian's nlohmann-json3-dev: the workers' results and --format json

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char *statusname(int s) {
    switch (s) {
#define STATUSTEXT(name, text)                                                                     \
    case name: return text;
        STATUSES(STATUSTEXT)
#undef STATUSTEXT
    }
    return "?";
}

static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// compilein: compile path with compiler (the compile binary) in a child process, on a copy
// of the source in scratch, so that the object file and the map are written there; its exit
// status, with what it printed on standard output and standard error. The copy keeps the
// source's base name, which the compiler's messages and the map name.
static int compilein(const std::string &compiler, const std::string &path,
                     const std::string &scratch, std::string *out, std::string *err) {
    const char *slash = strrchr(path.c_str(), '/');
    std::string base = slash ? slash + 1 : path;
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream copy(scratch + "/" + base, std::ios::binary);
        copy << in.rdbuf();
        if (!in || !copy) return -1;
    }
    std::string outpath = scratch + "/compile.out", errpath = scratch + "/compile.err";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int o = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || chdir(scratch.c_str()) != 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        execl(compiler.c_str(), "compile", base.c_str(), "-g", "-W", (char *)nullptr);
        _exit(127);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    *out = slurp(outpath);
    *err = slurp(errpath);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// objectin: the object file compile wrote in scratch, "" when there is none.
static std::string objectin(const std::string &scratch) {
    std::string found;
    if (DIR *d = opendir(scratch.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".obj") == 0) found = scratch + "/" + n;
        }
        closedir(d);
    }
    return found;
}

static std::string lastline(const std::string &s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] == '\n')
        e--;
    size_t b = s.rfind('\n', e ? e - 1 : 0);
    b = b == std::string::npos || e == 0 ? 0 : b + 1;
    return s.substr(b, e - b);
}

// placenow: where the running process stands, with its calls, as an error's place shows it.
static std::string placenow() {
    int s = vmcur();
    int32_t pc = (int32_t)vmproc(s, pfPC);
    int64_t calls = (int64_t)vmproc(s, pfCALLS);
    return errorplace(pc, calls, [&](int64_t k) { return vmframe(s, (int)k, ffRETURN) - 1; });
}

static void failall(const casesfile &f, subresult *r, int status, const std::string &headline) {
    r->cases.assign(f.cases.size(), caseresult());
    for (caseresult &c : r->cases) {
        c.status = status;
        c.headline = headline;
    }
}

std::string compileerror(int status, const std::string &out, const std::string &err) {
    return status == 255 ? lastline(out) + "\n" + err
                         : "the compiler ended with status " + std::to_string(status) + "\n" + err;
}

void compilefailed(const casesfile &f, subresult *r, const std::string &error) {
    r->compiled = false;
    r->compileerror = error;
    failall(f, r, stCOMPILE, "it does not compile");
    score(f, r);
}

subresult gradeone(const casesfile &f, const std::string &compiler, const std::string &path,
                   const std::string &scratch, size_t keep) {
    subresult r;
    r.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        r.compileerror = path + ": cannot be read: " + strerror(errno);
        r.unreadable = true;
        failall(f, &r, stCOMPILE, "the submission cannot be read");
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.compileerror = path + ": a directory, not a source file";
        r.unreadable = true;
        failall(f, &r, stCOMPILE, "the submission is a directory");
        return r;
    }
    if (!S_ISREG(st.st_mode)) { // a pipe or a device could be copied without end
        r.compileerror = path + ": not a regular file";
        r.unreadable = true;
        failall(f, &r, stCOMPILE, "the submission is not a regular file");
        return r;
    }
    if (access(path.c_str(), R_OK) != 0) {
        r.compileerror = path + ": cannot be read: " + strerror(errno);
        r.unreadable = true;
        failall(f, &r, stCOMPILE, "the submission cannot be read");
        return r;
    }
    std::string out, err;
    int status = compilein(compiler, path, scratch, &out, &err);
    if (status < 0) {
        r.internal = "cannot copy " + path + " into the scratch folder " + scratch;
        failall(f, &r, stCOMPILE, "the submission cannot be read");
        return r;
    }
    if (status == 127) {
        r.internal = "cannot run the compiler " + compiler;
        failall(f, &r, stCOMPILE, "the compiler cannot be run");
        return r;
    }
    if (status != 0) {
        compilefailed(f, &r, compileerror(status, out, err));
        return r;
    }
    r.compiled = true;
    r.warnings = err;
    gradecases(f, objectin(scratch), keep, &r);
    return r;
}

// startcase: the object file's text loaded for case c, with its input, its limits and its
// output captured into *printed, and its run started; false when the machine refuses it
// (vmloaderror says why). The load and the run of a host, without vmload's snapshot for
// going back, which would read all of memory at every case.
static bool startcase(const casesfile &f, const gradecase &c, const std::string &obj,
                      std::string *printed) {
    runlimits l = limitsof(f, c);
    captureoutput(printed);
    setinput(c.input.data(), c.input.size());
    if (!loadtext("program.obj", obj.data(), obj.size(), (int)l.memory, (int)l.stack)) return false;
    runoptions o;
    o.maxsteps = l.steps;
    o.slice = (int)l.turn;
    // The checking machine: an address past its array or into a frame that is gone is the
    // learner's mistake named at its line, where the plain machine would print a wrong
    // answer without a word.
    o.checking = true;
    start(o);
    return true;
}

constexpr int64_t FIND_CHUNK = 4096; // steps run at once while the byte is looked for

int64_t stepofoutput(const casesfile &f, size_t k, const std::string &objpath, int64_t at) {
    std::string obj = slurp(objpath);
    const gradecase &c = f.cases[k];
    std::string printed;
    auto past = [&] {
        flushoutput();
        return (int64_t)printed.size() > at;
    };
    // In chunks to the one that prints it; then from the start again to that chunk, and on
    // a step at a time. The machine is deterministic: the second run is the first one.
    int64_t from = 0, found = -1;
    bool printsit = false;
    if (startcase(f, c, obj, &printed)) {
        for (;;) {
            int res = vmrun((double)FIND_CHUNK, 0, -1, -1);
            if ((printsit = past()) || res != rsPAUSED) break;
            from = (int64_t)vmsteps();
        }
    }
    printed.clear();
    if (printsit && startcase(f, c, obj, &printed)) {
        // vmrun pauses at each MiB of output: on until the chunk's first step.
        while ((int64_t)vmsteps() < from &&
               vmrun((double)(from - (int64_t)vmsteps()), 0, -1, -1) == rsPAUSED) {
        }
        while (found < 0) {
            int64_t before = (int64_t)vmsteps();
            int res = vmrun(1, 0, -1, -1);
            if (past()) found = before;
            if (res != rsPAUSED) break;
        }
    }
    captureoutput(nullptr);
    return found;
}

void gradecases(const casesfile &f, const std::string &objpath, size_t keep, subresult *out,
                const std::function<void(size_t)> &done) {
    subresult &r = *out;
    std::string obj = slurp(objpath);
    bool mapread = false;
    std::map<std::string, bool> stopped; // groups a stop case has ended
    r.cases.assign(f.cases.size(), caseresult());
    for (size_t k = 0; k < f.cases.size(); k++) {
        const gradecase &c = f.cases[k];
        caseresult &cr = r.cases[k];
        if (!c.group.empty() && stopped[c.group]) {
            cr.status = stSKIP;
            cr.headline = "not run: an earlier case of group " + c.group + " failed";
            if (done) done(k);
            continue;
        }
        runlimits l = limitsof(f, c);
        std::string printed;
        if (!startcase(f, c, obj, &printed)) {
            cr.status = stERROR;
            cr.headline = std::string("the machine cannot load it: ") + vmloaderror();
        } else {
            if (!mapread) {
                if (!readmap(besidemap(objpath), objpath, vmncode(), false))
                    r.warnings += std::string("stackvm: ") + mapnote() + "\n";
                mapread = true;
            }
            int res;
            bool cut = false;
            // vmrun pauses at each MiB of output: a case that has printed one is stopped.
            while ((res = vmrun(1e18, 0, -1, -1)) == rsPAUSED) {
                flushoutput();
                if (printed.size() >= OUTPUT_BOUND) {
                    cut = true;
                    break;
                }
            }
            flushoutput();
            cr.steps = (int64_t)vmsteps();
            if (printed.size() > OUTPUT_BOUND) printed.resize(OUTPUT_BOUND);
            cr.actual = printed.substr(0, keep);
            cr.readpast = readpastend();
            std::string error = res == rsFAILED ? vmerror() : "";
            if (cut) {
                cr.status = stLIMIT;
                cr.headline = "it printed " + std::to_string(OUTPUT_BOUND) +
                              " bytes without ending, the most a case may print: stopped after " +
                              std::to_string(cr.steps) + " steps, here:";
                cr.report = placenow();
            } else if (error == "step limit reached") {
                cr.status = stLIMIT;
                cr.headline = "it ran out of steps: the limit is " + std::to_string(l.steps) +
                              ", and it was running this:";
                cr.report = errorreport();
            } else if (res == rsFAILED && c.status == 0) {
                cr.status = stERROR;
                cr.headline = "run-time error: " + error;
                cr.report = errorreport();
            } else if (res == rsFAILED && c.haserror && error != c.error) {
                cr.status = stFAIL;
                cr.headline = "expected the run-time error '" + c.error + "', not this one:";
                cr.report = errorreport();
            } else if (res != rsFAILED && c.status != 0) {
                cr.status = stFAIL;
                cr.headline =
                    c.haserror ? "expected the run-time error '" + c.error + "'; it ended normally"
                               : "expected a run-time error (status 1); it ended normally";
            } else {
                difference d = compareoutput(compareof(f, c), c.output, printed);
                if (!d.same) {
                    cr.status = stFAIL;
                    cr.headline = d.headline;
                    cr.shown = d.shown;
                    cr.outputonly = true;
                    cr.differsat = d.at;
                    if (res == rsFAILED) cr.report = errorreport();
                }
            }
        }
        captureoutput(nullptr); // printed ends here
        if (cr.status != stPASS && c.stop) stopped[c.group] = true;
        if (done) done(k);
    }
    score(f, &r);
}

int maxscore(const casesfile &f) {
    int n = 0;
    for (const gradecase &c : f.cases)
        n += c.points;
    return n;
}

void score(const casesfile &f, subresult *r) {
    std::map<std::string, bool> failed;
    for (size_t k = 0; k < f.cases.size(); k++)
        if (r->cases[k].status != stPASS && !f.cases[k].group.empty())
            failed[f.cases[k].group] = true;
    r->score = 0;
    for (size_t k = 0; k < f.cases.size(); k++) {
        caseresult &c = r->cases[k];
        bool counts = c.status == stPASS && (f.cases[k].group.empty() || !failed[f.cases[k].group]);
        c.points = counts ? f.cases[k].points : 0;
        r->score += c.points;
    }
}

std::string resultbytes(const subresult &r) {
    nlohmann::json j;
    j["path"] = r.path;
    j["compiled"] = r.compiled;
    j["unreadable"] = r.unreadable;
    j["compileerror"] = r.compileerror;
    j["warnings"] = r.warnings;
    j["internal"] = r.internal;
    j["score"] = r.score;
    j["cases"] = nlohmann::json::array();
    for (const caseresult &c : r.cases)
        j["cases"].push_back({{"status", c.status},
                              {"points", c.points},
                              {"steps", c.steps},
                              {"actual", c.actual},
                              {"headline", c.headline},
                              {"shown", c.shown},
                              {"report", c.report},
                              {"readpast", c.readpast},
                              {"outputonly", c.outputonly}});
    // CBOR, not JSON text: a program may print any bytes, which CBOR's strings carry as they
    // are where JSON text would need them to be UTF-8.
    std::vector<uint8_t> bytes = nlohmann::json::to_cbor(j);
    return std::string(bytes.begin(), bytes.end());
}

bool resultfrombytes(const std::string &text, subresult *r) {
    nlohmann::json j = nlohmann::json::from_cbor(text, true, false);
    if (j.is_discarded() || !j.is_object()) return false;
    r->path = j.value("path", "");
    r->compiled = j.value("compiled", false);
    r->unreadable = j.value("unreadable", false);
    r->compileerror = j.value("compileerror", "");
    r->warnings = j.value("warnings", "");
    r->internal = j.value("internal", "");
    r->score = j.value("score", 0);
    for (const auto &c : j["cases"]) {
        caseresult x;
        x.status = c.value("status", 0);
        x.points = c.value("points", 0);
        x.steps = c.value("steps", (int64_t)0);
        x.actual = c.value("actual", "");
        x.headline = c.value("headline", "");
        x.shown = c.value("shown", std::vector<std::string>());
        x.report = c.value("report", "");
        x.readpast = c.value("readpast", false);
        x.outputonly = c.value("outputonly", false);
        r->cases.push_back(x);
    }
    return true;
}
