// The map of source positions: reading and checking it against the object file, and the
// texts the machine shows with it (error places and chains, the trace's field, the listing).
#include "stackvm/map.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "output/mapformat.h"
#include "stackvm/machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

sourcemap srcmap;
static std::string note; // why the last readmap left the map out, "" when it did not

std::string besidemap(const std::string &objpath) {
    size_t n = objpath.size();
    if (n >= 4 && objpath.compare(n - 4, 4, ".obj") == 0) return objpath.substr(0, n - 4) + ".map";
    return objpath + ".map";
}

void dropmap() { srcmap = sourcemap(); }

static bool notused(const std::string &path, const std::string &why) {
    note = "map " + path + " " + why + "; running without it";
    dropmap();
    return false;
}

const char *mapnote() { return note.c_str(); }

// fields: the decimal fields of a record after its kind; false unless there are exactly n,
// each 0 to MAPLIM_FIELD (*big set when one has more digits than that: no more are read).
static bool fields(const std::string &rest, int n, int32_t *v, bool *big) {
    const char *p = rest.c_str();
    for (int i = 0; i < n; i++) {
        if (*p != ' ' || p[1] < '0' || p[1] > '9') return false;
        p++;
        int32_t x = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; p++, digits++) {
            if (digits == 9) {
                *big = true;
                return false;
            }
            x = x * 10 + (*p - '0');
        }
        v[i] = x;
    }
    return *p == 0;
}

// word: the next blank-separated word of rest from *p (a name), "" when none.
static std::string word(const std::string &rest, size_t *p) {
    if (*p >= rest.size() || rest[*p] != ' ') return "";
    size_t from = *p + 1, to = rest.find(' ', from);
    if (to == std::string::npos) to = rest.size();
    *p = to;
    return rest.substr(from, to - from);
}

// lines: a file read a line at a time, none longer than MAPLIM_LINE, and no more than
// limit bytes in all, from a descriptor opened without blocking.
struct lines {
    int fd;
    int64_t limit, total = 0;
    char buf[1 << 16];
    size_t at = 0, len = 0;
    bool eof = false, failed = false;

    // next: the next line into *line, its line break dropped; 0 at the end, 1 for a line,
    // 2 for one that is too long, 3 once the file passes its limit, -1 on a read error.
    int next(std::string *line) {
        line->clear();
        for (;;) {
            if (at == len) {
                if (eof) return line->empty() ? 0 : 1;
                ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return -1;
                }
                if (n == 0) {
                    eof = true;
                    continue;
                }
                total += n;
                if (total > limit) return 3;
                at = 0;
                len = (size_t)n;
            }
            const char *from = buf + at, *nl = (const char *)memchr(from, '\n', len - at);
            size_t take = nl ? (size_t)(nl - from) : len - at;
            if (line->size() + take > (size_t)MAPLIM_LINE) return 2;
            line->append(from, take);
            at += take;
            if (nl) {
                at++;
                return 1;
            }
        }
    }
};

// openmap: path opened for reading without blocking (a FIFO would wait for a writer), or -1
// with errno set; ENOTSUP for anything but a regular file, whose size goes to *size.
static int openmap(const std::string &path, int64_t *size) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISREG(st.st_mode) ? errno : ENOTSUP;
        close(fd);
        errno = e;
        return -1;
    }
    *size = (int64_t)st.st_size;
    return fd;
}

bool readmap(const std::string &path, const std::string &objpath, int ncode, bool quiet) {
    dropmap();
    note.clear();
    int64_t size = 0;
    int fd = openmap(path, &size);
    if (fd < 0) {
        if (quiet && errno == ENOENT) return false;
        return notused(path, errno == ENOTSUP ? "is not a file" : "cannot be read");
    }
    const int64_t limit = mapbytes(ncode);
    std::string toobig =
        "is too big for its object file (more than " + std::to_string(limit) + " bytes)";
    if (size > limit) {
        close(fd);
        return notused(path, toobig);
    }
    auto in = std::make_unique<lines>();
    in->fd = fd;
    in->limit = limit;
    sourcemap m;
    m.spans.assign((size_t)ncode + 1, mapspan());
    m.stmt.assign((size_t)ncode + 1, 0);
    m.funof.assign((size_t)ncode + 1, 0);
    bool object = false, ended = false;
    int64_t srcbytes = 0, nlocals = 0;
    int32_t funend = 0; // the last address of the function record before
    int n = 0;
    std::string line, why;
    while (!ended && why.empty()) {
        int got = in->next(&line);
        if (got == 0) break;
        n++;
        auto bad = [&](const std::string &what) {
            why = "line " + std::to_string(n) + ": " + what;
        };
        if (got < 0) {
            why = "cannot be read";
            break;
        }
        if (got == 3) {
            why = toobig;
            break;
        }
        if (got == 2) {
            bad("longer than " + std::to_string(MAPLIM_LINE) + " bytes");
            break;
        }
        size_t sp = line.find(' ');
        std::string kind = line.substr(0, sp),
                    rest = sp == std::string::npos ? "" : line.substr(sp);
        int32_t v[6];
        bool big = false;
        auto numbers = [&](const std::string &text, int k, int32_t *into, const char *what) {
            if (fields(text, k, into, &big)) return true;
            bad(big ? "a number above " + std::to_string(MAPLIM_FIELD) : what);
            return false;
        };
        if (n == 1) {
            if (kind != "map" || !fields(rest, 1, v, &big)) {
                bad("not a map");
            } else if (v[0] != MAP_VERSION) {
                bad("a version this machine does not read");
            }
        } else if (kind == "object") {
            size_t q = rest.find(' ', 1);
            if (q == std::string::npos) {
                bad("bad object record");
            } else if (numbers(rest.substr(0, q), 1, v, "bad object record")) {
                char hash[17];
                snprintf(hash, sizeof hash, "%016llx", (unsigned long long)loadedhash());
                if (v[0] != ncode || rest.substr(q + 1) != hash) why = "does not match " + objpath;
                object = true;
            }
        } else if (kind == "file") {
            m.file = rest.empty() ? "" : rest.substr(1);
        } else if (kind == "src") {
            srcbytes += rest.empty() ? 1 : (int64_t)rest.size(); // its text and a line break
            if (srcbytes > MAPLIM_SOURCE + 1)
                bad("more source than compile reads (" + std::to_string(MAPLIM_SOURCE) + " bytes)");
            else
                m.lines.push_back(rest.empty() ? "" : rest.substr(1));
        } else if (kind == "word") {
            if (!object) {
                bad("a word before the object record");
            } else if (numbers(rest, 6, v, "bad word record")) {
                mapspan s{v[1], v[2], v[3], v[4]};
                if (v[0] < 3 || v[0] > ncode) {
                    bad("a word outside the code");
                } else if (s.line < 1 || s.endline < s.line ||
                           s.endline > (int32_t)m.lines.size() || s.col < 1 || s.endcol < 1 ||
                           (s.endline == s.line && s.endcol < s.col)) {
                    bad("a span outside the source");
                } else {
                    m.spans[v[0]] = s;
                    m.stmt[v[0]] = v[5] != 0;
                }
            }
        } else if (kind == "fun") {
            size_t q = 0;
            std::string name = word(rest, &q);
            if (name.empty()) {
                bad("bad fun record");
            } else if (numbers(rest.substr(q), 4, v, "bad fun record")) {
                if (v[0] < 1 || v[1] < v[0] || v[1] > ncode) {
                    bad("a function outside the code");
                } else if (v[0] <= funend) {
                    // In code order and apart, so that filling funof is linear in all.
                    bad("a function that starts before the one above ends");
                } else {
                    funend = v[1];
                    m.funs.push_back({name, v[0], v[1], v[2], v[3], {}});
                    for (int32_t a = v[0]; a <= v[1]; a++)
                        m.funof[a] = (int32_t)m.funs.size();
                }
            }
        } else if (kind == "local") {
            // " NUM NAME OFFSET LINE COL": the name is the second field.
            size_t q = rest.find(' ', 1);
            int32_t num;
            std::string name = q == std::string::npos ? "" : word(rest, &q);
            if (m.funs.empty() || name.empty()) {
                bad("bad local record");
            } else if (numbers(rest.substr(0, rest.find(' ', 1)), 1, &num, "bad local record") &&
                       numbers(rest.substr(q), 3, v, "bad local record")) {
                if (++nlocals > MAPLIM_LOCALS)
                    bad("more locals than a source can have (" + std::to_string(MAPLIM_LOCALS) +
                        ")");
                else
                    m.funs.back().locals.push_back({num, v[0], v[1], v[2], name});
            }
        } else if (kind == "end") {
            ended = true;
        }
    }
    close(fd);
    if (!why.empty()) return notused(path, why);
    if (!object) return notused(path, "has no object record");
    if (!ended) return notused(path, "is cut short");
    m.loaded = true;
    srcmap = std::move(m);
    return true;
}

std::string stalesource(const std::string &objpath) {
    // A path with a NUL in it names no file (the bytes before it would name another).
    if (!srcmap.loaded || srcmap.file.empty() || srcmap.file.find('\0') != std::string::npos)
        return "";
    int64_t size = 0;
    int fd = openmap(srcmap.file, &size);
    if (fd < 0) return ""; // not there (or no file): nothing to compare
    std::string copy;      // the map's copy of the source, its lines joined
    for (size_t i = 0; i < srcmap.lines.size(); i++)
        copy += (i ? "\n" : "") + srcmap.lines[i];
    // The source as it is, as far as it could still be the copy (a line break more at most).
    std::string now;
    char buf[1 << 14];
    ssize_t n = 0;
    while (now.size() <= copy.size() + 1 && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        now.append(buf, (size_t)n);
    }
    close(fd);
    if (n < 0) return "";
    // The map keeps no line break after the last line: with or without one, the same.
    if (now == copy || now == copy + "\n") return "";
    return srcmap.file + " has changed since " + objpath + " was compiled";
}

const mapfun *funat(int32_t a) {
    if (!srcmap.loaded || a < 0 || a >= (int32_t)srcmap.funof.size() || srcmap.funof[a] == 0)
        return nullptr;
    return &srcmap.funs[srcmap.funof[a] - 1];
}

static const mapspan *spanat(int32_t a) {
    if (!srcmap.loaded || a < 0 || a >= (int32_t)srcmap.spans.size()) return nullptr;
    return srcmap.spans[a].line ? &srcmap.spans[a] : nullptr;
}

std::string linecol(int32_t a) {
    const mapspan *s = spanat(a);
    if (!s) return "-";
    return std::to_string(s->line) + ":" + std::to_string(s->col);
}

// placeline: "FILE:LINE:COL: in NAME" for the word at a, "" when it has no span.
static std::string placeline(int32_t a) {
    const mapspan *s = spanat(a);
    if (!s) return "";
    const mapfun *f = funat(a);
    return srcmap.file + ":" + std::to_string(s->line) + ":" + std::to_string(s->col) + ": in " +
           (f ? f->name : "?") + "\n";
}

constexpr const char *SOURCE_INDENT = "    ";

// carets: the source line of span s after the indent, then carets under the span (to the
// end of its first line when it runs over more), a tab before them kept as a tab so that
// they stand under their characters.
static std::string carets(const mapspan &s) {
    const std::string &text = srcmap.lines[s.line - 1];
    std::string out = SOURCE_INDENT + text + "\n" + SOURCE_INDENT;
    int32_t last = s.endline == s.line ? s.endcol : (int32_t)text.size();
    if (last > (int32_t)text.size()) last = (int32_t)text.size();
    for (int32_t c = 1; c < s.col && c <= (int32_t)text.size(); c++)
        out += text[c - 1] == '\t' ? '\t' : ' ';
    for (int32_t c = s.col; c <= last || c == s.col; c++)
        out += '^';
    return out + "\n";
}

constexpr int64_t CHAIN_SHOWN = 10; // places shown at each end of a long chain

std::string errorplace(int32_t pc, int64_t calls, const std::function<int32_t(int64_t)> &callsite) {
    const mapspan *s = spanat(pc);
    if (!s) return "";
    std::string out = placeline(pc) + carets(*s);
    // The places of the chain: the failing word, then each call with a span; only the
    // outermost call can have none (the start-up call of main, at address 1).
    int64_t shown = calls;
    if (calls > 0 && !spanat(callsite(calls - 1))) shown--;
    auto callplace = [&](int64_t k) { return placeline(callsite(k)); };
    if (1 + shown <= 2 * CHAIN_SHOWN) {
        for (int64_t k = 0; k < shown; k++)
            out += callplace(k);
        return out;
    }
    for (int64_t k = 0; k < CHAIN_SHOWN - 1; k++)
        out += callplace(k);
    int64_t left = 1 + shown - 2 * CHAIN_SHOWN;
    out += "... " + std::to_string(left) + (left == 1 ? " call" : " calls") + " left out ...\n";
    for (int64_t k = shown - CHAIN_SHOWN; k < shown; k++)
        out += callplace(k);
    return out;
}

// The name of the function whose code starts at a, "?" when there is none.
static const char *funstarting(int32_t a) {
    for (int i = 0; i < loaded.nsym; i++)
        if (loaded.sym[i].type == symFUN && loaded.sym[i].ref == a) return loaded.sym[i].name;
    return "?";
}

void listcode() {
    int32_t shown = 0; // the source line printed last
    for (int32_t a = 3; a <= loaded.ncode; a++) {
        int op = loaded.op[a];
        const mapspan *s = spanat(a);
        if (s && s->line != shown) {
            shown = s->line;
            printf("%s:%d: %s\n", srcmap.file.c_str(), s->line, srcmap.lines[s->line - 1].c_str());
        }
        char text[SYMNAME_LEN + 32];
        instrtext(text, sizeof text, a, encode(op, loaded.arg[a]), op == opcall ? callname(a) : "");
        if (formof(op) == fmFUN)
            printf("%d :%s\n    %s\n", a, funstarting(a), text);
        else
            printf("%d     %s\n", a, text);
    }
}
