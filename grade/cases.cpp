// The cases file: its reader, which refuses a malformed file whole with FILE:LINE, and the
// writer of --save, which fills the empty output sections from a model solution.
#include "grade/grade.h"
#include "stackvm/stackvm.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

// Turns a text of cases into a casesfile and back. The reader first splits the whole text into
// f->lines, then walks that list with one index: the header's settings, then each case's === line
// and its sections. Cases keep line numbers counted from 1, so both the error messages and the
// later functions can find their place in f->lines. The save function relies on those numbers to
// insert a model's output after the right line, and the last function uses them to cut hidden
// cases out. Settings left unset stay 0 and are resolved on use, the case's own first, then the
// file's.
const char *comparename(int mode) {
    switch (mode) {
    case cmpEXACT: return "exact";
    case cmpLINES: return "lines";
    case cmpNUMBERS: return "numbers";
    case cmpCONTAINS: return "contains";
    default: return "?";
    }
}

// Goes through the modes by their numbers, so the names are spelled only in comparename, and a new
// mode must lie between cmpEXACT and cmpCONTAINS to be found. 0 means an unknown word, and is also
// what a case holds when it names no mode.
static int comparemode(const std::string &w) {
    for (int m = cmpEXACT; m <= cmpCONTAINS; m++)
        if (w == comparename(m)) return m;
    return 0;
}

runlimits limitsof(const casesfile &f, const gradecase &c) {
    runlimits l;
    // 0 means not given, which works because the reader accepts limits only from 1 up. With 500
    // steps in the header and 0 in the case, the result is 500; with both 0 it is the default.
    auto pick = [](int64_t own, int64_t file, int64_t dflt) {
        return own ? own : file ? file : dflt;
    };
    l.steps = pick(c.lim.steps, f.lim.steps, STEPS_DEFAULT);
    l.memory = pick(c.lim.memory, f.lim.memory, vmdefault(dfMEMORY));
    l.stack = pick(c.lim.stack, f.lim.stack, vmdefault(dfSTACK));
    l.turn = pick(c.lim.turn, f.lim.turn, vmdefault(dfSLICE));
    return l;
}

int compareof(const casesfile &f, const gradecase &c) { return c.compare ? c.compare : f.compare; }

// words: the blank-separated words of a line.
static std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            i++;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            j++;
        if (j > i) w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

// number: a decimal in lo..hi, or -1.
static int64_t number(const std::string &s, int64_t lo, int64_t hi) {
    // Sixteen digits are at most 9999999999999999, far below the int64_t maximum, so the loop
    // cannot overflow. Leading zeros count towards the sixteen. As -1 is the refusal, lo must not
    // be negative.
    if (s.empty() || s.size() > 16) return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v < lo || v > hi ? -1 : v;
}

// A limit's name and range, as the file's limits line and a case's line give them.
struct limitkind {
    const char *name;
    int64_t hi;
    int64_t runlimits::*field;
};
// readcases uses an entry's position here as its index into limitline, so a fifth limit needs a
// fifth element there as well.
static const limitkind limitkinds[] = {
    {"steps", 1000000000000000, &runlimits::steps},
    {"memory", 1 << 30, &runlimits::memory},
    {"stack", 2147483647, &runlimits::stack},
    {"turn", 2147483647, &runlimits::turn},
};

static const limitkind *limitnamed(const std::string &w) {
    for (const limitkind &k : limitkinds)
        if (w == k.name) return &k;
    return nullptr;
}

// Only the first three characters count, so '----' and '===x' are markers too and end an input or
// output section. A line shorter than three simply compares unequal.
static bool ismarker(const std::string &l) {
    return l.compare(0, 3, "===") == 0 || l.compare(0, 3, "---") == 0;
}

static bool goodname(const std::string &n) {
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return false;
    return !n.empty();
}

constexpr off_t CASES_MAX = 1 << 26; // 64 MiB

// The result is filled in as the lines are read, so after false *f may hold part of a file and
// must not be used. The checks on the path come before the open, since reading a pipe could block.
bool readcases(const std::string &path, casesfile *f, std::string *err) {
    *f = casesfile();
    f->path = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *err = path + ": cannot be read: " + strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *err = path + ": a directory, not a cases file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) { // a pipe or a device could be read without end
        *err = path + ": not a regular file";
        return false;
    }
    if (st.st_size > CASES_MAX) {
        *err = path + ": larger than " + std::to_string(CASES_MAX) +
               " bytes, too large for a cases file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // This tests the file's stream and not the string stream: inserting an empty file sets the
    // fail bit of the latter alone, so an empty file gets past here to its own message below.
    if (!in || in.bad()) {
        *err = path + ": cannot be read";
        return false;
    }
    std::string text = all.str();
    int n = 0; // the line being read
    // Returns false so that a caller can set the message and leave in one statement, 'return
    // fail(...)'.
    auto fail = [&](int line, const std::string &what) {
        *err = path + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    if (text.empty()) return fail(1, "the file is empty: a cases file holds at least one case");
    // Lines, each without its line break (and a '\r' before it); text bytes only.
    size_t p = 0;
    // A line break at the very end starts no further line: 'a' and 'a' with a break both give one
    // line, and endsnewline tells them apart.
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        // Just one '\r' is dropped. Another one in the line is a control byte and is refused by
        // the check below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        n++;
        // The bytes are taken as unsigned, because where char is signed those of a UTF-8 character
        // would be negative and count as control bytes.
        for (unsigned char c : line)
            if ((c < 32 && c != '\t') || c == 127) {
                char hex[8];
                snprintf(hex, sizeof hex, "0x%02x", c);
                return fail(n, std::string("a byte ") + hex +
                                   ", which a text file does not hold: " + "is this a cases file?");
            }
        f->lines.push_back(line);
        p = e + 1;
    }
    f->endsnewline = text.back() == '\n';

    // The header: the exercise's # lines and the settings, up to the first case.
    size_t i = 0;
    bool gotcompare = false, gotpoints = false;
    // The line each limit was given at, 0 for not yet. It lives outside the loop so that a repeat
    // is caught across several limits lines as well as within one.
    int limitline[4] = {0, 0, 0, 0};
    for (; i < f->lines.size(); i++) {
        const std::string &l = f->lines[i];
        int ln = (int)i + 1;
        if (l.compare(0, 3, "===") == 0) break;
        if (l.compare(0, 3, "---") == 0)
            return fail(ln, "a section before any case: a case begins with a line '=== NAME'");
        if (!l.empty() && l[0] == '#') {
            // Takes off the '#' and at most one blank after it, so deeper indentation in the
            // exercise's text survives.
            f->text.push_back(l.size() > 1 && l[1] == ' ' ? l.substr(2) : l.substr(1));
            continue;
        }
        std::vector<std::string> w = words(l);
        if (w.empty()) continue;
        if (w[0] == "limits") {
            // The word limits plus pairs makes an odd count: 'limits steps 100000' is three words,
            // while 'limits steps' is two and lacks its number.
            if (w.size() == 1 || w.size() % 2 == 0)
                return fail(
                    ln,
                    "limits: give each limit as a name and a number, as in 'limits steps 100000'");
            for (size_t k = 1; k < w.size(); k += 2) {
                const limitkind *kind = limitnamed(w[k]);
                if (!kind)
                    return fail(ln, "limits: unknown limit '" + w[k] +
                                        "' (steps, memory, stack or turn)");
                int at = (int)(kind - limitkinds);
                if (limitline[at])
                    return fail(ln, std::string("limits: ") + kind->name +
                                        " given twice (first at line " +
                                        std::to_string(limitline[at]) + ")");
                int64_t v = number(w[k + 1], 1, kind->hi);
                if (v < 0)
                    return fail(ln, std::string("limits: ") + kind->name +
                                        " needs a number from 1 to " + std::to_string(kind->hi) +
                                        ", not '" + w[k + 1] + "'");
                f->lim.*kind->field = v;
                limitline[at] = ln;
            }
        } else if (w[0] == "compare") {
            if (gotcompare) return fail(ln, "compare given twice");
            if (w.size() != 2 || !comparemode(w[1]))
                return fail(ln, "compare: give one of exact, lines, numbers or contains");
            f->compare = comparemode(w[1]);
            gotcompare = true;
        } else if (w[0] == "points") {
            if (gotpoints) return fail(ln, "points given twice");
            int64_t v = w.size() == 2 ? number(w[1], 0, 1000000) : -1;
            if (v < 0)
                return fail(ln, "points: give a number from 0 to 1000000, the points of each case");
            f->points = (int)v;
            gotpoints = true;
        } else {
            return fail(ln, "unknown setting '" + w[0] +
                                "' (limits, compare or points; # begins a line of text)");
        }
    }
    if (i == f->lines.size()) return fail(n, "no cases: a case begins with a line '=== NAME'");

    // The cases: the === line, then its sections.
    while (i < f->lines.size()) {
        // The index is at a line beginning with '===' on each turn: the header loop stopped at
        // one, and the section loop below stops only at the next one or at the end of the file.
        const std::string &head = f->lines[i];
        int ln = (int)i + 1;
        // A bare '===' is let through here to get the clearer message about the missing name.
        // '====' or a tab after the marks is refused.
        if (head.compare(0, 4, "=== ") != 0 && head != "===")
            return fail(ln, "a case begins with '=== NAME', a blank after the '==='");
        std::vector<std::string> w = words(head.substr(3));
        if (w.empty()) return fail(ln, "a case needs a name: '=== NAME'");
        gradecase c;
        c.name = w[0];
        c.line = ln;
        // The header is complete by now, so its points can be copied at once; a points option
        // below replaces them.
        c.points = f->points;
        if (!goodname(c.name))
            return fail(ln,
                        "a case's name is letters, digits, '_', '-' and '.', not '" + c.name + "'");
        for (const gradecase &o : f->cases)
            if (o.name == c.name)
                return fail(ln, "a second case named '" + c.name + "' (the first is at line " +
                                    std::to_string(o.line) + ")");
        // An option with a value takes the next word too and moves k past it, so the value is not
        // read as an option itself. The flag more guards that word's existence.
        for (size_t k = 1; k < w.size(); k++) {
            const std::string &o = w[k];
            bool more = k + 1 < w.size();
            if (o == "hidden") {
                c.hidden = true;
            } else if (o == "stop") {
                c.stop = true;
            } else if (o == "points") {
                int64_t v = more ? number(w[k + 1], 0, 1000000) : -1;
                if (v < 0) return fail(ln, "points: give a number from 0 to 1000000");
                c.points = (int)v;
                c.pointsgiven = true;
                k++;
            } else if (o == "group") {
                if (!more || !goodname(w[k + 1]))
                    return fail(ln, "group: give a name of letters, digits, '_', '-' and '.'");
                c.group = w[++k];
            } else if (o == "compare") {
                if (!more || !comparemode(w[k + 1]))
                    return fail(ln, "compare: give one of exact, lines, numbers or contains");
                c.compare = comparemode(w[++k]);
            } else if (const limitkind *kind = limitnamed(o)) {
                int64_t v = more ? number(w[k + 1], 1, kind->hi) : -1;
                if (v < 0)
                    return fail(ln, std::string(kind->name) + " needs a number from 1 to " +
                                        std::to_string(kind->hi));
                c.lim.*kind->field = v;
                k++;
            } else {
                return fail(
                    ln,
                    "unknown case option '" + o +
                        "' (points, hidden, group, stop, compare, steps, memory, stack or turn)");
            }
        }
        // Checked after all the options, since stop may be written before group.
        if (c.stop && c.group.empty())
            return fail(ln,
                        "stop ends the rest of a group when the case fails: give it a group too");
        i++;
        bool hasinput = false, hasstatus = false;
        int statusline = 0;
        while (i < f->lines.size() && f->lines[i].compare(0, 3, "===") != 0) {
            const std::string &l = f->lines[i];
            int sl = (int)i + 1;
            if (l.compare(0, 3, "---") != 0) {
                if (words(l).empty()) {
                    i++;
                    continue;
                }
                return fail(sl,
                            "a line outside a section: begin one with '--- input', '--- output', "
                            "'--- status N' or '--- error TEXT'");
            }
            // A bare '---' passes this test and ends up as an unknown section with an empty name.
            if (l.size() > 3 && l[3] != ' ')
                return fail(sl, "a section begins with '--- NAME', a blank after the '---'");
            std::vector<std::string> s = words(l.substr(3));
            std::string kind = s.empty() ? "" : s[0];
            auto twice = [&](const char *what) {
                return fail(sl,
                            std::string("a second '--- ") + what + "' in case '" + c.name + "'");
            };
            if (kind == "input" || kind == "output") {
                if (s.size() != 1) return fail(sl, "'--- " + kind + "' takes nothing after it");
                bool out = kind == "output";
                if (out ? c.hasoutput : hasinput) return twice(kind.c_str());
                // The section's lines, to the next marker; blank lines at its end are
                // the space between cases unless "--- end" closes it.
                size_t from = ++i;
                // i is already past the section's own marker line. Any marker ends the body, which
                // is why an input or output cannot contain a line beginning with '===' or '---'.
                while (i < f->lines.size() && !ismarker(f->lines[i]))
                    i++;
                size_t to = i;
                // Without the closing line, '5' and two empty lines before the next case give the
                // body '5\n'; with it they give '5\n\n\n'. Only wholly empty lines are dropped, so
                // one holding a blank stays.
                if (i < f->lines.size() && f->lines[i] == "--- end")
                    i++;
                else
                    while (to > from && f->lines[to - 1].empty())
                        to--;
                // Every line gets a line break, even the last of a file that ends without one, so
                // a body is either empty or ends in '\n'. The exact check in savecases depends on
                // this.
                std::string body;
                for (size_t k = from; k < to; k++)
                    body += f->lines[k] + "\n";
                if (out) {
                    c.output = body;
                    c.hasoutput = true;
                    c.outputline = sl;
                    c.outputlines = (int)(to - from);
                } else {
                    c.input = body;
                    hasinput = true;
                }
                // i already stands at the next unread line, so the step at the end of the loop
                // must be skipped or a marker would be lost.
                continue;
            } else if (kind == "status") {
                if (hasstatus) return twice("status");
                int64_t v = s.size() == 2 ? number(s[1], 0, 1) : -1;
                if (v < 0)
                    return fail(
                        sl, "status: 0, a normal end, or 1, a run-time error (the machine's exit "
                            "status)");
                c.status = (int)v;
                hasstatus = true;
                // Kept because a clash with an error section can be judged only after all sections
                // are read, and the message should still point at the status line.
                statusline = sl;
            } else if (kind == "error") {
                if (c.haserror) return twice("error");
                // The text is cut from the raw line and not joined from its words, so blanks
                // inside it stay as written. The first 'error' in the line is the section's name,
                // as only the dashes and blanks precede it; 5 is its length.
                size_t at = l.find("error") + 5;
                while (at < l.size() && (l[at] == ' ' || l[at] == '\t'))
                    at++;
                std::string e = l.substr(at);
                while (!e.empty() && (e.back() == ' ' || e.back() == '\t'))
                    e.pop_back();
                // Accepts a message pasted with the machine's prefix, whose 9 characters are
                // removed, so that c.error has one form either way.
                if (e.compare(0, 9, "stackvm: ") == 0) e = e.substr(9);
                if (e.empty())
                    return fail(sl,
                                "error: give the error's text, as in '--- error division by zero'");
                size_t pc = e.find(" at pc ");
                if (pc != std::string::npos)
                    return fail(sl, "error: write the error without its pc ('" + e.substr(0, pc) +
                                        "'), which depends on the program");
                c.error = e;
                c.haserror = true;
            } else if (kind == "end") {
                return fail(sl, "'--- end' closes an input or output section, and none is open");
            } else {
                return fail(sl, "unknown section '--- " + kind +
                                    "' (input, output, status, error or end)");
            }
            i++;
        }
        // An expected error implies exit status 1, so the status section may be left out. Doing
        // this after the loop makes the order of the two sections irrelevant.
        if (c.haserror) {
            if (hasstatus && c.status == 0)
                return fail(statusline, "status 0 is a normal end, and case '" + c.name +
                                            "' expects a run-time error");
            c.status = 1;
        }
        // An empty section is enough, but its line must exist: savecases inserts the model's
        // output after it.
        if (!c.hasoutput)
            return fail(
                c.line,
                "case '" + c.name +
                    "' has no '--- output' section (leave it empty to fill it with --save)");
        f->cases.push_back(c);
    }
    return true;
}

bool savecases(const casesfile &f, const subresult &model, std::string *text,
               std::vector<std::string> *filled, std::string *err) {
    // The lines to put after each "--- output" line that gets them, by its line number.
    std::vector<std::vector<std::string>> after(f.lines.size() + 2);
    // Results are matched to cases by position, so model.cases must have an entry for each case,
    // in the same order. *text is left alone until all cases have been accepted, but *filled grows
    // along the way and may hold names when this returns false.
    for (size_t k = 0; k < f.cases.size(); k++) {
        const gradecase &c = f.cases[k];
        const caseresult &r = model.cases[k];
        if (!c.output.empty()) continue;
        if (r.actual.empty()) continue; // it prints nothing, as the empty section says
        // A pass is possible although the section is empty and something was printed: in contains
        // mode the empty text is found in any output. A failure by the output alone is the usual
        // case of a section waiting to be filled.
        if (r.status != stPASS && !(r.status == stFAIL && r.outputonly)) {
            *err = "case '" + c.name +
                   "': the model solution fails it otherwise than by its output: " + r.headline;
            return false;
        }
        std::vector<std::string> lines;
        size_t p = 0;
        while (p < r.actual.size()) {
            size_t e = r.actual.find('\n', p);
            if (e == std::string::npos) e = r.actual.size();
            lines.push_back(r.actual.substr(p, e - p));
            p = e + 1;
        }
        int mode = compareof(f, c);
        // The reader ends each line of a body with '\n', so '5' without a break would come back as
        // '5\n' and not match. The other modes do not compare the final line break. The output is
        // not empty here, so back() is valid.
        if (r.actual.back() != '\n' && mode == cmpEXACT) {
            *err = "case '" + c.name +
                   "': the model solution's output does not end with a line break, " +
                   "which a cases file cannot say in compare exact";
            return false;
        }
        // Such a line would be taken for the start of a section or case when the file is read
        // again. A '\r' would be dropped at a line's end and refused elsewhere.
        for (const std::string &l : lines)
            if (ismarker(l)) {
                *err = "case '" + c.name + "': the model solution prints a line beginning with '" +
                       l.substr(0, 3) + "', which would begin a section";
                return false;
            } else if (l.find('\r') != std::string::npos || l.find('\0') != std::string::npos) {
                *err = "case '" + c.name +
                       "': the model solution prints a byte a cases file cannot hold";
                return false;
            }
        bool blankend = !lines.empty() && lines.back().empty();
        // The reader drops empty lines at a section's end unless it is closed. For '5\n\n' in
        // exact mode the lines written are '5', an empty one and '--- end', which read back as the
        // same bytes; other modes ignore those lines, so they are left out.
        if (blankend && mode == cmpEXACT) {
            lines.push_back("--- end");
        } else {
            while (!lines.empty() && lines.back().empty())
                lines.pop_back();
        }
        after[c.outputline] = lines;
        filled->push_back(c.name);
    }
    text->clear();
    for (size_t k = 0; k < f.lines.size(); k++) {
        *text += f.lines[k];
        // Line k has number k + 1, the index used in after. A last line that had no line break
        // stays so, unless output is inserted after it: then it needs one, or the first inserted
        // line would be glued to the marker.
        if (k + 1 < f.lines.size() || f.endsnewline || !after[k + 1].empty()) *text += "\n";
        for (const std::string &l : after[k + 1])
            *text += l + "\n";
    }
    return true;
}

std::string visiblecases(const casesfile &f) {
    std::string s;
    size_t first = f.cases.empty() ? f.lines.size() : (size_t)f.cases[0].line - 1;
    for (size_t i = 0; i < first; i++)
        s += f.lines[i] + "\n";
    for (size_t k = 0; k < f.cases.size(); k++) {
        if (f.cases[k].hidden) continue;
        // A case reaches up to the next case's === line, whether that one is hidden or not, so
        // leaving out a hidden case takes its sections and the blank lines after them with it.
        size_t end = k + 1 < f.cases.size() ? (size_t)f.cases[k + 1].line - 1 : f.lines.size();
        for (size_t i = (size_t)f.cases[k].line - 1; i < end; i++)
            s += f.lines[i] + "\n";
    }
    return s;
}
