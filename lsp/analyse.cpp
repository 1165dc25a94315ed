// One compile of a document for the language server: the compiler runs in a child process
// (its tables are static and an error ends its run, so each compile needs a fresh process),
// in a scratch folder of its own, and what it prints and writes is read back here.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/driver.h"
#include "lexer/tokens.h"
#include "lsp/lsp.h"
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace lsp {

static std::string readall(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

#ifdef __EMSCRIPTEN__

// In the editor's runtime there is no fork: each compile runs in a fresh instance of the
// child program (lsp/child.cpp, built beside this one as a module), on files of its own
// memory: the source goes in, and what it prints and writes comes back to the folder.
// The bodies are JavaScript, which the formatter would take apart.
// clang-format off
EM_JS(int, runchild, (const char *dir, const char *mode, const char *name, const char *out, const char *err), {
    const fs = require('fs'), path = require('path');
    const d = UTF8ToString(dir), n = UTF8ToString(name);
    let o = '', e = '', status = -1;
    // The child's code is compiled once; each compile gets a fresh instance of it.
    const wasm = path.join(__dirname, 'stacklsp-child.wasm');
    globalThis.lspchildcode = globalThis.lspchildcode || new WebAssembly.Module(fs.readFileSync(wasm));
    const M = {
        instantiateWasm: (imports, done) => {
            const i = new WebAssembly.Instance(globalThis.lspchildcode, imports);
            done(i, globalThis.lspchildcode);
            return i.exports;
        },
        print: (s) => { o += s + '\n'; },
        printErr: (s) => { e += s + '\n'; },
        quit: (code, ex) => { throw ex; },
        onRuntimeInitialized: () => {
            M.FS.writeFile(n, fs.readFileSync(path.join(d, n)));
            status = M.callMain([UTF8ToString(mode), n]);
            for (const f of M.FS.readdir('/'))
                if (f != n && M.FS.isFile(M.FS.stat('/' + f).mode))
                    fs.writeFileSync(path.join(d, f), M.FS.readFile('/' + f));
        },
    };
    require(path.join(__dirname, 'stacklsp-child.js'))(M);
    fs.writeFileSync(path.join(d, UTF8ToString(out)), o);
    fs.writeFileSync(path.join(d, UTF8ToString(err)), e);
    return status;
});
EM_JS(void, tmpbase, (char *buf, int n), { stringToUTF8(require('os').tmpdir(), buf, n); });
// clang-format on

static int inchild(const std::string &dir, const char *out, const char *err, const char *mode,
                   const std::string &name) {
    return runchild(dir.c_str(), mode, name.c_str(), out, err);
}
#else
// inchild: run the child's part (`compile` or `tokens`, lsp/child.cpp) for the source name
// in a forked process whose standard output and error go to files of dir, with a time
// limit; its exit status, or -1 when it could not run or was killed.
static int inchild(const std::string &dir, const char *out, const char *err, const char *mode,
                   const std::string &name) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        // A compile of the largest source takes milliseconds: a child still running after
        // seconds is stuck, and the editor must not wait for it.
        alarm(5);
        int rc = childpart(mode, name.c_str());
        fflush(nullptr);
        _exit(rc & 255);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

static void readtokens(const std::string &data, analysis &a) {
    size_t p = 0;
    while (p < data.size()) {
        size_t nl = data.find('\n', p);
        if (nl == std::string::npos) break;
        token t{};
        int ins;
        size_t len;
        char cls;
        // The record's line alone: sscanf on the rest of the data would measure all of it
        // at every token.
        std::string rec = data.substr(p, nl - p);
        if (sscanf(rec.c_str(), "%c %d %d %d %d %d %d %d %zu", &cls, &t.code, &ins, &t.line,
                   &t.at.line, &t.at.col, &t.at.endline, &t.at.endcol, &len) != 9)
            break;
        p = nl + 1;
        if (p + len + 1 > data.size()) break;
        t.cls = cls;
        t.inserted = ins != 0;
        t.text = data.substr(p, len);
        p += len + 1;
        a.tokens.push_back(t);
    }
}

// Character starts in a line, as the caret line counts them: a byte from 0x80 to 0xBF after
// another byte of 0x80 or above continues a character.
static bool charstart(const std::string &s, size_t i) {
    unsigned char b = s[i];
    return !(b >= 0x80 && b < 0xC0 && i > 0 && (unsigned char)s[i - 1] >= 0x80);
}

// The span of a caret line under source line text: k blanks (one per character before it),
// then n carets; columns from 1, in bytes.
static void caretspan(const std::string &text, int k, int n, int *col, int *endcol) {
    int ch = -1;
    *col = *endcol = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (charstart(text, i)) ch++;
        if (ch == k && *col == 0) *col = (int)i + 1;
        if (ch >= k && ch < k + n) *endcol = (int)i + 1;
    }
    if (*col == 0) *col = *endcol = (int)text.size() + 1; // past the end: at its end
}

// The diagnostics compile -W printed on standard error: "NAME:L:C: KIND: TEXT" (or
// "NAME: KIND: TEXT" about the whole file), each followed by its source line and carets.
static void readdiags(const std::string &name, const std::string &src, const std::string &err,
                      analysis &a) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::string prefix = name + ":";
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        if (l.compare(0, prefix.size(), prefix) != 0) continue;
        const char *s = l.c_str() + prefix.size();
        diagnostic d{};
        int line = 0, col = 0, used = 0;
        if (sscanf(s, "%d:%d:%n", &line, &col, &used) == 2) s += used;
        if (*s == ' ') s++;
        const char *kinds[] = {"error: ", "warning: ", "note: "};
        const int sev[] = {sevERROR, sevWARNING, sevINFO};
        int kind = -1;
        for (int k = 0; k < 3; k++)
            if (strncmp(s, kinds[k], strlen(kinds[k])) == 0) {
                kind = k;
                s += strlen(kinds[k]);
                break;
            }
        if (kind < 0) continue;
        d.severity = sev[kind];
        d.message = s;
        d.at = {line, col, line, col};
        // The source line and the carets under the span, when they follow.
        if (line > 0 && i + 2 < lines.size() && lines[i + 1].compare(0, 4, "    ") == 0 &&
            lines[i + 2].compare(0, 4, "    ") == 0) {
            std::string text = lines[i + 1].substr(4), carets = lines[i + 2].substr(4);
            size_t k = carets.find_first_not_of(" \t");
            if (k != std::string::npos && carets[k] == '^' &&
                carets.find_first_not_of('^', k) == std::string::npos) {
                // The carets stand under the line shown, which is the place's line unless
                // the span lies on another: take the nearest line with that text.
                int best = 0;
                for (int d2 = 0; d2 <= linecount(src) && best == 0; d2++) {
                    if (lineof(src, line - d2) == text && line - d2 >= 1)
                        best = line - d2;
                    else if (lineof(src, line + d2) == text)
                        best = line + d2;
                }
                if (best == 0) best = line;
                int c1, c2;
                caretspan(text, (int)k, (int)(carets.size() - k), &c1, &c2);
                // The place starts the range, as compile -W names it; the carets end it.
                if (best == line && c2 >= col) d.at.endcol = c2;
                i += 2;
            }
        }
        a.diags.push_back(d);
    }
}

// The listing on standard output: "ADDR TEXT" for a word, "ADDR :NAME" for a function's
// label, whose fun word follows indented.
static void readlisting(const std::string &out, std::vector<std::string> &texts) {
    std::istringstream in(out);
    int label = 0;
    for (std::string l; std::getline(in, l);) {
        size_t i = 0;
        while (i < l.size() && l[i] >= '0' && l[i] <= '9')
            i++;
        if (i > 0 && i < l.size() && l[i] == ' ') {
            int addr = atoi(l.c_str());
            size_t t = l.find_first_not_of(' ', i);
            if (t == std::string::npos) continue;
            if (l[t] == ':') {
                label = addr;
                continue;
            }
            if ((int)texts.size() <= addr) texts.resize(addr + 1);
            texts[addr] = l.substr(t);
            label = 0;
        } else if (label > 0 && l.compare(0, 4, "    ") == 0) {
            if ((int)texts.size() <= label) texts.resize(label + 1);
            texts[label] = l.substr(4);
            label = 0;
        }
    }
}

// The map's word, fun and local records (docs/machine.md).
static void readmap(const std::string &map, const std::vector<std::string> &texts, analysis &a,
                    std::vector<function> &mapfuns) {
    std::istringstream in(map);
    for (std::string l; std::getline(in, l);) {
        std::istringstream f(l);
        std::string kind;
        f >> kind;
        if (kind == "word") {
            codeword w{};
            int s = 0;
            f >> w.addr >> w.at.line >> w.at.col >> w.at.endline >> w.at.endcol >> s;
            w.stmt = s != 0;
            if (w.addr >= 0 && w.addr < (int)texts.size()) w.text = texts[w.addr];
            a.words.push_back(w);
        } else if (kind == "fun") {
            function fn;
            int k = 0;
            f >> fn.name >> fn.first >> fn.last >> fn.nparams >> k;
            mapfuns.push_back(fn);
        } else if (kind == "local" && !mapfuns.empty()) {
            localvar v{};
            f >> v.num >> v.name >> v.offset >> v.line >> v.col;
            mapfuns.back().locals.push_back(v);
        }
    }
}

// The declarations at the top level, from the token stream: "NAME ;" a global, "NAME [ N ]"
// an array, "NAME ( PARAMS )" a function head, with its body between the braces after it.
static void readdecls(analysis &a) {
    const std::vector<token> &t = a.tokens;
    int depth = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i].code == tkLBRACE) depth++;
        if (t[i].code == tkRBRACE) depth--;
        if (depth != 0 || t[i].code != tkIDEN) continue;
        if (i > 0 && t[i - 1].code != tkSEMI && t[i - 1].code != tkRBRACE &&
            t[i - 1].code != tkLBRACE)
            continue;
        size_t j = i + 1;
        if (j < t.size() && t[j].code == tkLPAREN) {
            function fn;
            fn.name = t[i].text;
            fn.head = t[i].at;
            for (j++; j < t.size() && t[j].code != tkRPAREN && t[j].code != tkEOF; j++)
                if (t[j].code == tkIDEN) fn.params.push_back(t[j].text);
            fn.nparams = (int)fn.params.size();
            fn.lastline = j < t.size() ? t[j].at.endline : fn.head.line;
            fn.body = j + 1 < t.size() && t[j + 1].code == tkLBRACE;
            if (fn.body) {
                int d = 0;
                for (size_t k = j + 1; k < t.size(); k++) {
                    if (t[k].code == tkLBRACE) d++;
                    if (t[k].code == tkRBRACE && --d == 0) break;
                    if (!t[k].inserted && t[k].at.endline > 0) fn.lastline = t[k].at.endline;
                }
            }
            a.functions.push_back(fn);
        } else {
            global g;
            g.name = t[i].text;
            g.at = t[i].at;
            if (j + 2 < t.size() && t[j].code == tkLBRACKET && t[j + 1].code == tkNUMBER)
                g.size = atoi(t[j + 1].text.c_str());
            a.globals.push_back(g);
        }
    }
}

analysis analyse(const std::string &name, const std::string &text) {
    analysis a;
    a.text = text;
    char tmpl[] = "/tmp/stacklsp.XXXXXX";
#ifdef __EMSCRIPTEN__
    char base[4096];
    tmpbase(base, sizeof base);
    std::string pattern = std::string(base) + "/stacklsp.XXXXXX";
#else
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/stacklsp.XXXXXX";
#endif
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    char *dir = mkdtemp(buf.data());
    if (!dir) dir = mkdtemp(tmpl);
    if (!dir) {
        a.diags.push_back({sevERROR, {}, "cannot make a scratch folder to compile in"});
        return a;
    }
    std::string d = dir;
    {
        std::ofstream f(d + "/" + name, std::ios::binary);
        f << text;
    }
    int rc = inchild(d, "out", "err", "compile", name);
    inchild(d, "tokout", "tokerr", "tokens", name);
    std::string out = readall(d + "/out"), err = readall(d + "/err");
    readtokens(readall(d + "/tok"), a);
    readdiags(name, text, err, a);
    a.compiled = rc == 0;
    // An error the compiler printed only in its standard output line ("line N near ...").
    bool haserror = false;
    for (auto &x : a.diags)
        haserror = haserror || x.severity == sevERROR;
    if (!a.compiled && !haserror) {
        std::string last;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) last = l;
        int line = 0;
        sscanf(last.c_str(), "line %d", &line);
        if (rc < 0) last = "the compiler stopped without an answer";
        a.diags.push_back({sevERROR, {line, 1, line, (int)lineof(text, line).size()}, last});
    }
    readdecls(a);
    if (a.compiled) {
        char objname[4096];
        objectname(name.c_str(), objname, sizeof objname);
        std::string mapname = objname;
        mapname.replace(mapname.size() - 4, 4, ".map");
        std::vector<std::string> texts;
        readlisting(out, texts);
        std::vector<function> mapfuns;
        readmap(readall(d + "/" + mapname), texts, a, mapfuns);
        // The map's code range and locals go to the definition with a body of that name.
        for (auto &m : mapfuns)
            for (auto &fn : a.functions)
                if (fn.name == m.name && fn.body && fn.first == 0) {
                    fn.first = m.first;
                    fn.last = m.last;
                    fn.locals = m.locals;
                    break;
                }
        unlink((d + "/" + objname).c_str());
        unlink((d + "/" + mapname).c_str());
    }
    for (const char *f : {"out", "err", "tok", "tokout", "tokerr"})
        unlink((d + "/" + f).c_str());
    unlink((d + "/" + name).c_str());
    rmdir(d.c_str());
    return a;
}

} // namespace lsp
