// The debug adapter (stackvm --dap): the Debug Adapter Protocol over standard input and
// output, as editors start adapters, over the core of stackvm/debugger.h. The messages are
// JSON, read and written with nlohmann's library (a well-kept one, made for the job). A
// thread of its own reads the client's messages, so that a pause, a terminate or a client
// that has gone stops a running program at once; the main thread answers them in order.
// Built for node, which gives a program no second thread here, it reads them between
// chunks of a run instead (dbgpoll): a pause or a terminate stops it at the next chunk.
#include "debugger/front.h"

#include "stackvm/debugger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

using json = nlohmann::json;

// The client's messages as the reader thread hands them over: a request, or a line for a
// message that was no request (malformed: error), or the end of the input (eof).
struct incoming {
    json msg;
    std::string error;
    bool eof = false;
};
static std::deque<incoming> queue;
static std::mutex lock;
static std::condition_variable ready;

static int seq = 1;

static void send(json m) {
    m["seq"] = seq++;
    std::string body = m.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    fwrite(head.data(), 1, head.size(), stdout);
    fwrite(body.data(), 1, body.size(), stdout);
    fflush(stdout);
}

static void event(const std::string &name, json body = json::object()) {
    send({{"type", "event"}, {"event", name}, {"body", body}});
}

static void respond(const json &req, json body = json::object()) {
    send({{"type", "response"},
          {"request_seq", req.value("seq", 0)},
          {"success", true},
          {"command", req.value("command", "")},
          {"body", body}});
}

static void refuse(const json &req, const std::string &why) {
    send({{"type", "response"},
          {"request_seq", req.is_object() ? req.value("seq", 0) : 0},
          {"success", false},
          {"command", req.is_object() ? req.value("command", "") : ""},
          {"message", why},
          {"body", {{"error", {{"id", 1}, {"format", why}}}}}});
}

#ifdef __EMSCRIPTEN__
// The client's bytes under node, which has no call that asks whether a pipe holds bytes:
// node's own stream on standard input, made and never read, puts the pipe in non-blocking
// mode, so that a read of it gives what has come or says that nothing has (EAGAIN).
// clientwaiting: whether a byte has come (or the end); clientbyte: the next byte, waiting
// for it in naps of a few milliseconds (-1 at the end).
// clang-format off
EM_JS(void, clientstart, (), {
    process.stdin.pause();
    const c = { bytes: new Uint8Array(65536), at: 0, end: 0, eof: false,
                nap: new Int32Array(new SharedArrayBuffer(4)) };
    c.waiting = () => {
        if (c.at < c.end || c.eof) return true;
        let n;
        try {
            n = require('fs').readSync(0, c.bytes, 0, c.bytes.length, null);
        } catch (e) {
            if (e.code === 'EAGAIN') return false;
            n = 0;
        }
        c.at = 0;
        c.end = n;
        c.eof = n == 0;
        return true;
    };
    Module.client = c;
});
EM_JS(int, clientwaiting, (), { return Module.client.waiting(); });
EM_JS(int, clientbyte, (), {
    const c = Module.client;
    while (!c.waiting())
        Atomics.wait(c.nap, 0, 0, 4);
    return c.at < c.end ? c.bytes[c.at++] : -1;
});
// clang-format on
static int inbyte() { return clientbyte(); }
static size_t inbytes(char *to, size_t n) {
    size_t got = 0;
    for (int c; got < n && (c = clientbyte()) >= 0;)
        to[got++] = (char)c;
    return got;
}
#else
static int inbyte() { return getchar(); }
static size_t inbytes(char *to, size_t n) { return fread(to, 1, n, stdin); }
#endif

// readone: a message of the protocol's base framing, a header with the body's length and
// a blank line, then the body, put on the queue; false at the end of the input.
static bool readone() {
    std::string line;
    long length = -1;
    bool eof = false;
    for (;;) {
        line.clear();
        int c;
        while ((c = inbyte()) != EOF && c != '\n')
            line += (char)c;
        if (c == EOF) {
            eof = true;
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        if (line.compare(0, 15, "Content-Length:") == 0) {
            char *end;
            length = strtol(line.c_str() + 15, &end, 10);
            if (*end != 0 || length < 0 || length > (1L << 26)) length = -2;
        }
    }
    incoming in;
    if (eof) {
        in.eof = true;
    } else if (length < 0) {
        in.error = "a message without a valid Content-Length header";
    } else {
        std::string body((size_t)length, 0);
        size_t got = inbytes(body.data(), (size_t)length);
        if (got < (size_t)length) {
            in.eof = true;
        } else {
            in.msg = json::parse(body, nullptr, false);
            if (in.msg.is_discarded() || !in.msg.is_object())
                in.error = "a message that is not a JSON object", in.msg = json();
            else if (in.msg.value("type", "") != "request" || !in.msg["command"].is_string())
                in.error = "a message that is not a request";
        }
    }
    // These stop a running program at once: the main thread is busy running it.
    if (in.eof) dbginterrupt = 1;
    if (in.error.empty() && !in.eof) {
        std::string c = in.msg["command"];
        if (c == "pause" || c == "terminate" || c == "disconnect") dbginterrupt = 1;
    }
    {
        std::lock_guard<std::mutex> g(lock);
        queue.push_back(in);
    }
    ready.notify_one();
    return !in.eof;
}

#ifndef __EMSCRIPTEN__
static void reader() {
    while (readone()) {
    }
}
#endif

static incoming next() {
#ifdef __EMSCRIPTEN__
    if (queue.empty()) readone();
#endif
    std::unique_lock<std::mutex> g(lock);
    ready.wait(g, [] { return !queue.empty(); });
    incoming in = queue.front();
    queue.pop_front();
    return in;
}

// The session's state.
static bool launched, configured, stopOnEntry, over;
static std::string sourcepath, scratch;
static std::vector<int> linebreaks, funbreaks, instrbreaks, databreaks;
static std::vector<int64_t> threads; // the live processes' numbers at the last stop
// References handed out at a stop, valid until the program runs again: frames by their
// process slot and index, variables by what they list.
struct frameref {
    int slot, index;
};
static std::vector<frameref> framerefs;
enum { vGLOBALS, vFRAME, vARRAY };
struct varref {
    int kind, frame;
    int32_t addr, size;
    std::string name;
};
static std::vector<varref> varrefs;

static int threadid(int64_t number) { return (int)(number + 1); }

static int slotof(int thread) {
    for (const dbgproc &p : dbgprocs())
        if (threadid(p.number) == thread && p.state != psENDED) return p.slot;
    return -1;
}

// threadevents: a thread event for each process that began or ended since the last stop.
static void threadevents() {
    std::vector<int64_t> now;
    for (const dbgproc &p : dbgprocs())
        if (p.state != psENDED) now.push_back(p.number);
    for (int64_t n : now)
        if (std::find(threads.begin(), threads.end(), n) == threads.end())
            event("thread", {{"reason", "started"}, {"threadId", threadid(n)}});
    for (int64_t n : threads)
        if (std::find(now.begin(), now.end(), n) == now.end())
            event("thread", {{"reason", "exited"}, {"threadId", threadid(n)}});
    threads = now;
}

static std::string errortext() {
    std::string e = dbgerror();
    size_t at = e.find(" at pc ");
    return e.compare(0, 9, "stackvm: ") == 0 && at != std::string::npos ? e.substr(9, at - 9) : e;
}

static void ended(int status) {
    threadevents();
    event("exited", {{"exitCode", status}});
    event("terminated");
    over = true;
}

// stopped: the event of a stop, or the end.
static void stopped(const dbgstop &st, const char *reason = nullptr) {
    framerefs.clear();
    varrefs.clear();
    if (st.why == whyEND) return ended(0);
    threadevents();
    json body = {{"threadId", threadid(dbgnumber())}, {"allThreadsStopped", true}};
    switch (st.why) {
    case whyBREAK:
        body["reason"] = "breakpoint";
        body["hitBreakpointIds"] = {st.id};
        break;
    case whyWATCH:
        body["reason"] = "data breakpoint";
        body["hitBreakpointIds"] = {st.id};
        body["description"] =
            "changed from " + std::to_string(st.before) + " to " + std::to_string(st.after);
        break;
    case whyERROR:
        body["reason"] = "exception";
        body["description"] = errortext();
        body["text"] = dbgerror();
        break;
    case whyINTERRUPT: body["reason"] = "pause"; break;
    default: body["reason"] = reason ? reason : "step"; break;
    }
    event("stopped", body);
}

static json source() {
    size_t slash = sourcepath.rfind('/');
    return {{"name", sourcepath.substr(slash == std::string::npos ? 0 : slash + 1)},
            {"path", sourcepath}};
}

static std::string slurp(const std::string &path, bool *ok) {
    std::ifstream f(path, std::ios::binary);
    *ok = (bool)f;
    std::stringstream all;
    all << f.rdbuf();
    return all.str();
}

#ifdef __EMSCRIPTEN__
// Under node the compiler is the carried compile.js beside this program, run by the same node.
// clang-format off
EM_JS(int, runcompile, (const char *dir, const char *name), {
    const cp = require('child_process'), fs = require('fs'), path = require('path');
    const d = UTF8ToString(dir);
    const out = fs.openSync(path.join(d, 'compile.out'), 'w');
    const r = cp.spawnSync(process.execPath, [path.join(__dirname, 'compile.js'), UTF8ToString(name), '-g'],
                           {cwd: d, stdio: ['ignore', out, out]});
    fs.closeSync(out);
    return r.status == null ? -1 : r.status;
});
EM_JS(void, removetree, (const char *dir), {
    require('fs').rmSync(UTF8ToString(dir), {recursive: true, force: true});
});
EM_JS(void, tmpfolder, (char *buf, int n), { stringToUTF8(require('os').tmpdir(), buf, n); });
// clang-format on
#endif

// compilesource: the source compiled with -g in a scratch folder of its own (never beside
// the file); the object file's path, or "" with *why saying why not.
static std::string compilesource(const std::string &path, std::string *why) {
    bool ok;
    std::string text = slurp(path, &ok);
    if (!ok) return *why = "cannot read " + path, "";
#ifdef __EMSCRIPTEN__
    char tmp[4096];
    tmpfolder(tmp, sizeof tmp);
    std::string folder = std::string(tmp) + "/stackvm-dap-XXXXXX";
    char *dir = folder.data();
#else
    char dir[] = "/tmp/stackvm-dap-XXXXXX";
#endif
    if (!mkdtemp(dir)) return *why = "cannot make a scratch folder", "";
    scratch = dir;
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string base = name.size() > 4 && name.compare(name.size() - 4, 4, ".src") == 0
                           ? name.substr(0, name.size() - 4)
                           : name;
    std::ofstream(scratch + "/" + name, std::ios::binary) << text;
#ifdef __EMSCRIPTEN__
    std::string compiler = "compile.js";
    int code = runcompile(scratch.c_str(), name.c_str());
    if (code < 0 || code == 127) return *why = "cannot run " + compiler, "";
    if (code != 0) {
#else
    // compile beside stackvm, as the tools are installed and built together.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string compiler = "compile";
    if (n > 0) {
        std::string me(self, (size_t)n);
        std::string beside = me.substr(0, me.rfind('/') + 1) + "compile";
        if (access(beside.c_str(), X_OK) == 0) compiler = beside;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(scratch.c_str()) != 0) _exit(127);
        FILE *out = freopen("compile.out", "w", stdout);
        if (!out) _exit(127);
        dup2(fileno(stdout), 2);
        execlp(compiler.c_str(), compiler.c_str(), name.c_str(), "-g", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return *why = "cannot run compile", "";
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return *why = "cannot run " + compiler, "";
    if (WEXITSTATUS(status) != 0) {
#endif
        std::string out = slurp(scratch + "/compile.out", &ok), last;
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);)
            if (!l.empty()) last = l;
        return *why = "compile " + name + ": " + last, "";
    }
    return scratch + "/" + base + ".obj";
}

static void removescratch() {
    if (scratch.empty()) return;
#ifdef __EMSCRIPTEN__
    removetree(scratch.c_str());
    scratch.clear();
    return;
#endif
    pid_t pid = fork();
    if (pid == 0) {
        execlp("rm", "rm", "-rf", scratch.c_str(), (char *)nullptr);
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
    scratch.clear();
}

static int number(const json &args, const char *key, int64_t lo, int64_t hi, int64_t dflt,
                  std::string *why) {
    if (!args.contains(key)) return (int)dflt;
    const json &v = args[key];
    if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi) {
        *why = std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi);
        return 0;
    }
    return (int)v.get<int64_t>();
}

static void launch(const json &req) {
    const json args = req.value("arguments", json::object());
    if (launched) return refuse(req, "a program is launched already");
    if (!args.contains("program") || !args["program"].is_string())
        return refuse(req, "launch needs a program: a .src file or an .obj file with its map");
    std::string program = args["program"], why;
    runoptions o;
    int memwords = number(args, "memory", 1, MEMORY_MAX, MEMORY_DEFAULT, &why);
    int stackwords = number(args, "stack", 1, INT32_MAX, STACK_DEFAULT, &why);
    o.slice = number(args, "slice", 1, INT32_MAX, SLICE_DEFAULT, &why);
    if (args.contains("maxSteps")) {
        const json &v = args["maxSteps"];
        if (!v.is_number_integer() || v.get<int64_t>() < 0)
            why = "maxSteps must be a whole number, 0 or more";
        else
            o.maxsteps = v.get<int64_t>();
    }
    if (!why.empty()) return refuse(req, why);
    std::string input;
    if (args.contains("input")) {
        if (!args["input"].is_string()) return refuse(req, "input must be a string");
        input = args["input"];
    } else if (args.contains("inputFile")) {
        bool ok = args["inputFile"].is_string();
        if (ok) input = slurp(args["inputFile"].get<std::string>(), &ok);
        if (!ok) return refuse(req, "cannot read the input file " + args["inputFile"].dump());
    }
    stopOnEntry = args.value("stopOnEntry", false);
    struct stat st;
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(req, "no program " + program);
    std::string obj = program;
    bool src = program.size() > 4 && program.compare(program.size() - 4, 4, ".src") == 0;
    if (src) {
        obj = compilesource(program, &why);
        if (obj.empty()) return refuse(req, why);
    }
    std::string note;
    if (!dbgload(obj.c_str(), nullptr, memwords, stackwords, o, input, &note)) {
        while (!note.empty() && note.back() == '\n')
            note.pop_back();
        return refuse(req, note);
    }
    if (src) {
        char *full = realpath(program.c_str(), nullptr);
        sourcepath = full ? full : program;
        free(full);
    } else if (!dbgsource().empty()) {
        std::string f = dbgsourcefile();
        size_t slash = program.rfind('/');
        sourcepath = f.empty() || f[0] == '/' || slash == std::string::npos
                         ? f
                         : program.substr(0, slash + 1) + f;
    }
    dbgoutputto([](const std::string &s) {
        event("output", {{"category", "stdout"}, {"output", s}});
    });
    if (!note.empty()) event("output", {{"category", "console"}, {"output", note}});
    if (!dbghasmap())
        event("output", {{"category", "console"},
                         {"output", "no map: the debugger works by address; compile -g gives it "
                                    "lines and names\n"}});
    launched = true;
    respond(req);
    event("initialized");
}

static bool live(const json &req) {
    if (!launched) return refuse(req, "no program is launched: launch comes first"), false;
    if (over) return refuse(req, "the program has ended"), false;
    return true;
}

// motion: a step or a run as the request asks, answered at once, its stop after it.
static void motion(const json &req, int how) {
    if (!live(req)) return;
    if (!configured) return refuse(req, "configurationDone comes before the program runs");
    std::string granularity = req.value("arguments", json::object()).value("granularity", "");
    int base = how & ~goBACK;
    if (granularity == "instruction" && base != goCONTINUE && base != goFINISH)
        how = (how & goBACK) | goSTEPI;
    respond(req, how == goCONTINUE ? json{{"allThreadsContinued", true}} : json::object());
    if (how < goBACK && dbgstate() != rsPAUSED) return ended(dbgstate() == rsFAILED ? 1 : 0);
    stopped(dbggo(how));
}

static void setlinebreaks(const json &req) {
    const json args = req.value("arguments", json::object());
    for (int id : linebreaks)
        dbgbreakdelete(id);
    linebreaks.clear();
    json out = json::array();
    std::string path = args.value("source", json::object()).value("path", "");
    bool ours = !sourcepath.empty() && (path == sourcepath || (!path.empty() && [&] {
                                            char *a = realpath(path.c_str(), nullptr);
                                            bool same = a && sourcepath == a;
                                            free(a);
                                            return same;
                                        }()));
    for (const json &b : args.value("breakpoints", json::array())) {
        int line = b.value("line", 0);
        std::string err;
        int id = !launched ? 0
                 : !ours   ? (err = "not the launched program's source", 0)
                           : dbgbreakset(std::to_string(line), false, &err);
        if (!launched) err = "no program is launched";
        if (id) {
            linebreaks.push_back(id);
            int32_t pc = 0;
            for (const dbgbreak &x : dbgbreaks())
                if (x.id == id) pc = x.pc;
            out.push_back({{"id", id},
                           {"verified", true},
                           {"line", dbgline(pc)},
                           {"column", dbgcolumn(pc)},
                           {"source", source()},
                           {"instructionReference", std::to_string(pc)}});
        } else
            out.push_back({{"verified", false}, {"line", line}, {"message", err}});
    }
    respond(req, {{"breakpoints", out}});
}

// setbreaks: function or instruction breakpoints, each asked for as where(b).
static void setbreaks(const json &req, std::vector<int> *held, const char *list,
                      std::string (*where)(const json &)) {
    for (int id : *held)
        dbgbreakdelete(id);
    held->clear();
    json out = json::array();
    for (const json &b : req.value("arguments", json::object()).value(list, json::array())) {
        std::string err;
        int id = launched ? dbgbreakset(where(b), false, &err) : 0;
        if (!launched) err = "no program is launched";
        if (id) {
            held->push_back(id);
            int32_t pc = 0;
            for (const dbgbreak &x : dbgbreaks())
                if (x.id == id) pc = x.pc;
            json r = {{"id", id}, {"verified", true}, {"instructionReference", std::to_string(pc)}};
            if (dbgline(pc)) r["line"] = dbgline(pc), r["source"] = source();
            out.push_back(r);
        } else
            out.push_back({{"verified", false}, {"message", err}});
    }
    respond(req, {{"breakpoints", out}});
}

static std::string funspec(const json &b) { return b.value("name", ""); }
static std::string instrspec(const json &b) {
    std::string ref = b.value("instructionReference", "");
    char *end;
    long a = strtol(ref.c_str(), &end, 0);
    if (ref.empty() || *end) return "*" + ref;
    return "*" + std::to_string(a + b.value("offset", 0));
}

static std::vector<dbgframe> shownframes(int slot) {
    std::vector<dbgframe> fr = dbgframes(slot);
    if (fr.size() > 1 && fr.back().start) fr.pop_back();
    return fr;
}

static void stacktrace(const json &req) {
    if (!live(req)) return;
    const json args = req.value("arguments", json::object());
    int slot = slotof(args.value("threadId", 0));
    json out = json::array();
    std::vector<dbgframe> fr = slot >= 0 ? shownframes(slot) : std::vector<dbgframe>();
    size_t from = (size_t)std::max(0, args.value("startFrame", 0));
    size_t levels = (size_t)std::max(0, args.value("levels", 0));
    for (size_t i = from; i < fr.size() && (levels == 0 || i < from + levels); i++) {
        framerefs.push_back({slot, (int)i});
        json f = {{"id", (int)framerefs.size()},
                  {"name", fr[i].name},
                  {"line", dbgline(fr[i].at)},
                  {"column", dbgcolumn(fr[i].at)},
                  {"instructionPointerReference", std::to_string(fr[i].at)}};
        if (dbgline(fr[i].at) && !sourcepath.empty()) f["source"] = source();
        out.push_back(f);
    }
    respond(req, {{"stackFrames", out}, {"totalFrames", fr.size()}});
}

static const frameref *frameof(const json &args) {
    int id = args.value("frameId", 0);
    return id >= 1 && id <= (int)framerefs.size() ? &framerefs[(size_t)id - 1] : nullptr;
}

static int newref(varref v) {
    varrefs.push_back(v);
    return (int)varrefs.size();
}

static void scopes(const json &req) {
    if (!live(req)) return;
    const frameref *f = frameof(req.value("arguments", json::object()));
    if (!f) return refuse(req, "no such frame");
    int fid = req["arguments"]["frameId"];
    json out = json::array();
    out.push_back({{"name", "Locals"},
                   {"presentationHint", "locals"},
                   {"variablesReference", newref({vFRAME, fid, 0, 0, ""})},
                   {"expensive", false}});
    out.push_back({{"name", "Globals"},
                   {"variablesReference", newref({vGLOBALS, 0, 0, 0, ""})},
                   {"expensive", false}});
    respond(req, {{"scopes", out}});
}

static json variable(const dbgvar &v) {
    dbgvalue x;
    x.value = v.value;
    json j = {{"name", v.name}};
    if (v.array) {
        x.array = true;
        for (int32_t i = 0; i < v.size; i++) {
            int32_t w = 0;
            dbgword((int64_t)v.addr + i, &w);
            x.words.push_back(w);
        }
        j["variablesReference"] = newref({vARRAY, 0, v.addr, v.size, v.name});
        j["indexedVariables"] = v.size;
        j["memoryReference"] = std::to_string(v.addr);
    } else {
        j["variablesReference"] = 0;
        j["memoryReference"] = std::to_string(v.addr);
    }
    j["value"] = dbgvaluetext(x);
    return j;
}

static void variables(const json &req) {
    if (!live(req)) return;
    int ref = req.value("arguments", json::object()).value("variablesReference", 0);
    if (ref < 1 || ref > (int)varrefs.size()) return refuse(req, "no such variables");
    varref r = varrefs[(size_t)ref - 1];
    json out = json::array();
    if (r.kind == vGLOBALS) {
        for (const dbgvar &v : dbgglobals())
            out.push_back(variable(v));
    } else if (r.kind == vFRAME) {
        frameref f = framerefs[(size_t)r.frame - 1];
        std::vector<dbgframe> fr = shownframes(f.slot);
        if ((size_t)f.index < fr.size())
            for (const dbgvar &v : dbglocals(fr[(size_t)f.index]))
                out.push_back(variable(v));
    } else {
        for (int32_t i = 0; i < r.size; i++) {
            int32_t w = 0;
            dbgword((int64_t)r.addr + i, &w);
            out.push_back(
                variable({"[" + std::to_string(i) + "]", r.addr + i, w, false, false, 1}));
        }
    }
    respond(req, {{"variables", out}});
}

// The frame index the core's expressions take: frames of the running process only.
static int evalframe(const json &args, std::string *why) {
    if (!args.contains("frameId")) return 0;
    const frameref *f = frameof(args);
    if (!f) return *why = "no such frame", -1;
    if (f->slot != dbgslot())
        return *why = "names are looked up in the running process's frames", -1;
    return f->index;
}

static void evaluate(const json &req) {
    if (!live(req)) return;
    const json args = req.value("arguments", json::object());
    std::string why;
    int f = evalframe(args, &why);
    if (f < 0) return refuse(req, why);
    dbgvalue v = dbgeval(args.value("expression", ""), f);
    if (!v.error.empty()) return refuse(req, v.error);
    json body = {{"result", dbgvaluetext(v)}, {"variablesReference", 0}};
    if (v.addr >= 0) body["memoryReference"] = std::to_string(v.addr);
    if (v.array) {
        body["variablesReference"] = newref({vARRAY, 0, v.value, (int32_t)v.words.size(), ""});
        body["indexedVariables"] = v.words.size();
    }
    respond(req, body);
}

static void datainfo(const json &req) {
    if (!live(req)) return;
    const json args = req.value("arguments", json::object());
    std::string name = args.value("name", "");
    int ref = args.value("variablesReference", 0);
    std::string expr = name;
    int frame = 0;
    if (ref >= 1 && ref <= (int)varrefs.size()) {
        const varref &r = varrefs[(size_t)ref - 1];
        if (r.kind == vFRAME) {
            const frameref &f = framerefs[(size_t)r.frame - 1];
            if (f.slot != dbgslot())
                return respond(req, {{"dataId", nullptr},
                                     {"description", "a watch is set in the running process"}});
            frame = f.index;
        } else if (r.kind == vARRAY)
            expr = r.name + name;
    }
    dbgvalue v = dbgeval(expr, frame);
    if (!v.error.empty() || v.addr < 0)
        return respond(req, {{"dataId", nullptr},
                             {"description", v.error.empty() ? expr + " is no word" : v.error}});
    respond(req, {{"dataId", std::to_string(v.addr) + " " + expr},
                  {"description", expr},
                  {"accessTypes", {"write"}},
                  {"canPersist", false}});
}

static void setdatabreaks(const json &req) {
    for (int id : databreaks)
        dbgwatchdelete(id);
    databreaks.clear();
    json out = json::array();
    for (const json &b :
         req.value("arguments", json::object()).value("breakpoints", json::array())) {
        std::string id = b.value("dataId", ""), err;
        size_t sp = id.find(' ');
        char *end;
        long addr = strtol(id.c_str(), &end, 10);
        int w = launched && sp != std::string::npos && end == id.c_str() + sp
                    ? dbgwatchword(addr, id.substr(sp + 1), &err)
                    : 0;
        if (!w && err.empty())
            err = launched ? "not a dataId of dataBreakpointInfo" : "no program is launched";
        if (w) {
            databreaks.push_back(w);
            out.push_back({{"id", w}, {"verified", true}});
        } else
            out.push_back({{"verified", false}, {"message", err}});
    }
    respond(req, {{"breakpoints", out}});
}

static void readmemory(const json &req) {
    if (!live(req)) return;
    const json args = req.value("arguments", json::object());
    std::string ref = args.value("memoryReference", "");
    char *end;
    long long word = strtoll(ref.c_str(), &end, 0);
    if (ref.empty() || *end) return refuse(req, "memoryReference is a word address: " + ref);
    long long from = word * 4 + args.value("offset", 0LL), count = args.value("count", 0LL);
    if (count < 0 || count > (1 << 24)) return refuse(req, "count must be 0 to 16777216");
    std::string bytes;
    long long unreadable = 0;
    for (long long b = from; b < from + count; b++) {
        int32_t w;
        if (b < 0 || !dbgword(b / 4, &w)) {
            if (bytes.empty() && b < 0) {
                from++;
                unreadable++;
                continue;
            }
            unreadable += from + count - b;
            break;
        }
        bytes += (char)(((uint32_t)w >> (8 * (b % 4))) & 255);
    }
    static const char *b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string data;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = (uint32_t)(uint8_t)bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= (uint32_t)(uint8_t)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) n |= (uint8_t)bytes[i + 2];
        data += b64[(n >> 18) & 63];
        data += b64[(n >> 12) & 63];
        data += i + 1 < bytes.size() ? b64[(n >> 6) & 63] : '=';
        data += i + 2 < bytes.size() ? b64[n & 63] : '=';
    }
    respond(
        req,
        {{"address", std::to_string(from / 4)}, {"data", data}, {"unreadableBytes", unreadable}});
}

static void disassemble(const json &req) {
    if (!live(req)) return;
    const json args = req.value("arguments", json::object());
    std::string ref = args.value("memoryReference", "");
    char *end;
    long long a0 = strtoll(ref.c_str(), &end, 0);
    if (ref.empty() || *end) return refuse(req, "memoryReference is a code address: " + ref);
    long long first = a0 + args.value("offset", 0LL) + args.value("instructionOffset", 0LL);
    long long n = args.value("instructionCount", 0LL);
    if (n < 0 || n > 100000) return refuse(req, "instructionCount must be 0 to 100000");
    json out = json::array();
    int lastline = -1;
    for (long long a = first; a < first + n; a++) {
        json i = {{"address", std::to_string(a)}};
        if (a < 1 || a > vmncode()) {
            i["instruction"] = "";
            i["presentationHint"] = "invalid";
        } else {
            i["instruction"] = vminstr((int)a);
            int l = dbgline((int32_t)a);
            if (l && l != lastline) {
                i["line"] = l;
                i["column"] = dbgcolumn((int32_t)a);
                i["location"] = source();
            }
            lastline = l;
            std::string f = dbgfunat((int32_t)a);
            if (!f.empty()) i["symbol"] = f;
        }
        out.push_back(i);
    }
    respond(req, {{"instructions", out}});
}

static void threadsreq(const json &req) {
    json out = json::array();
    if (launched && !over)
        for (const dbgproc &p : dbgprocs())
            if (p.state != psENDED)
                out.push_back(
                    {{"id", threadid(p.number)}, {"name", "process " + std::to_string(p.number)}});
    respond(req, {{"threads", out}});
}

static void exceptioninfo(const json &req) {
    if (!live(req)) return;
    if (dbgstate() != rsFAILED) return refuse(req, "no run-time error: the program has not failed");
    respond(req, {{"exceptionId", errortext()},
                  {"description", dbgerror()},
                  {"breakMode", "always"},
                  {"details", {{"message", errortext()}, {"stackTrace", dbgerror()}}}});
}

static json capabilities() {
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsFunctionBreakpoints", true},
            {"supportsStepBack", true},
            {"supportsSteppingGranularity", true},
            {"supportsInstructionBreakpoints", true},
            {"supportsDisassembleRequest", true},
            {"supportsDataBreakpoints", true},
            {"supportsReadMemoryRequest", true},
            {"supportsExceptionInfoRequest", true},
            {"supportsTerminateRequest", true},
            {"supportsEvaluateForHovers", true},
            {"exceptionBreakpointFilters", json::array()}};
}

int debugadapter() {
#ifdef __EMSCRIPTEN__
    clientstart();
    dbgpoll = [] {
        static bool gone;
        while (!gone && clientwaiting())
            gone = !readone();
    };
#else
    std::thread(reader).detach();
#endif
    bool initialized = false;
    for (;;) {
        incoming in = next();
        if (in.eof) break; // the client has gone
        if (!in.error.empty()) {
            refuse(in.msg, in.error);
            continue;
        }
        const json &req = in.msg;
        std::string c = req["command"];
        if (c != "initialize" && !initialized && c != "disconnect") {
            refuse(req, "initialize comes first");
            continue;
        }
        try {
            if (c == "initialize") {
                if (initialized)
                    refuse(req, "initialized already");
                else {
                    initialized = true;
                    respond(req, capabilities());
                }
            } else if (c == "launch") {
                launch(req);
            } else if (c == "configurationDone") {
                if (!launched) {
                    refuse(req, "no program is launched: launch comes first");
                    continue;
                }
                bool first = !configured;
                configured = true;
                respond(req);
                if (first) {
                    if (stopOnEntry)
                        stopped(dbgstop(), "entry");
                    else
                        stopped(dbggo(goCONTINUE));
                }
            } else if (c == "setBreakpoints") {
                setlinebreaks(req);
            } else if (c == "setFunctionBreakpoints") {
                setbreaks(req, &funbreaks, "breakpoints", funspec);
            } else if (c == "setInstructionBreakpoints") {
                setbreaks(req, &instrbreaks, "breakpoints", instrspec);
            } else if (c == "setExceptionBreakpoints") {
                respond(req, {{"breakpoints", json::array()}});
            } else if (c == "dataBreakpointInfo") {
                datainfo(req);
            } else if (c == "setDataBreakpoints") {
                setdatabreaks(req);
            } else if (c == "threads") {
                threadsreq(req);
            } else if (c == "stackTrace") {
                stacktrace(req);
            } else if (c == "scopes") {
                scopes(req);
            } else if (c == "variables") {
                variables(req);
            } else if (c == "evaluate") {
                evaluate(req);
            } else if (c == "continue") {
                motion(req, goCONTINUE);
            } else if (c == "next") {
                motion(req, goNEXT);
            } else if (c == "stepIn") {
                motion(req, goSTEP);
            } else if (c == "stepOut") {
                motion(req, goFINISH);
            } else if (c == "stepBack") {
                motion(req, goBACK + goNEXT);
            } else if (c == "reverseContinue") {
                motion(req, goBACK + goCONTINUE);
            } else if (c == "pause") {
                respond(req); // a running program stopped at it already
            } else if (c == "readMemory") {
                readmemory(req);
            } else if (c == "disassemble") {
                disassemble(req);
            } else if (c == "exceptionInfo") {
                exceptioninfo(req);
            } else if (c == "terminate") {
                respond(req);
                if (launched && !over) {
                    event("terminated");
                    over = true;
                }
            } else if (c == "disconnect") {
                respond(req);
                break;
            } else {
                refuse(req, "unknown request " + c);
            }
        } catch (const json::exception &e) {
            refuse(req, std::string("malformed arguments: ") + e.what());
        }
    }
    removescratch();
    return 0;
}
