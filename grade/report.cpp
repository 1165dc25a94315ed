// The reports of stackgrade: text for people, JSON of its own, TAP, JUnit XML, the
// autograder platforms' results.json and the summary table as CSV.
#include "grade/grade.h"

#include <nlohmann/json.hpp> // Debian's nlohmann-json3-dev: JSON written correctly, escapes and all

#include <algorithm>

using json = nlohmann::ordered_json; // the keys in the order the docs give them

// shows: whether a case's input and outputs may be shown in this view.
static bool shows(const gradecase &c, const reportopts &o) { return !c.hidden || o.teacher; }

// A newline ends a line rather than separating two: "a\nb\n" gives two lines, "a\n\nb" gives three
// with an empty one in the middle, and an empty string gives none.
static std::vector<std::string> splitlines(const std::string &s) {
    std::vector<std::string> v;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find('\n', p);
        if (e == std::string::npos) e = s.size();
        v.push_back(s.substr(p, e - p));
        p = e + 1;
    }
    return v;
}

constexpr size_t INPUT_SHOWN = 20; // lines of a case's input in a report

// casedetail: what a report says of a case that did not pass, in lines: what went wrong,
// its input, the difference, the machine's error and place.
static std::vector<std::string> casedetail(const gradecase &c, const caseresult &r,
                                           const reportopts &o) {
    std::vector<std::string> v;
    // A passed case normally has nothing to say. The exception is one in a group that earned 0 of
    // its points, where the reader would otherwise see a pass without points and no reason.
    if (r.status == stPASS) {
        if (r.points == 0 && c.points > 0 && !c.group.empty())
            v.push_back("passed, but another case of group " + c.group +
                        " did not: all or nothing");
        return v;
    }
    // Decides for the rest of the function whether the lines in shown and the case's input may
    // appear.
    bool open = shows(c, o);
    if (r.outputonly && !open)
        v.push_back("the output is not the expected one (a hidden case: its input and output are "
                    "not shown)");
    else
        v.push_back(r.headline);
    // Left out for skipped cases and compile failures, as is the input further down.
    if (r.readpast && r.status != stSKIP && r.status != stCOMPILE)
        v.push_back("it read past the end of its input");
    if (open)
        for (const std::string &l : r.shown)
            v.push_back(l);
    for (const std::string &l : splitlines(r.report))
        v.push_back(l);
    if (open && r.status != stSKIP && r.status != stCOMPILE) {
        std::vector<std::string> in = splitlines(c.input);
        if (in.empty()) {
            v.push_back("input: none");
        } else {
            v.push_back("input:");
            // Long inputs are cut: of 23 lines the first 20 are shown, followed by "... 3 more
            // lines".
            for (size_t k = 0; k < in.size() && k < INPUT_SHOWN; k++)
                v.push_back("  " + printable(in[k]));
            if (in.size() > INPUT_SHOWN)
                v.push_back("  ... " + std::to_string(in.size() - INPUT_SHOWN) + " more lines");
        }
    }
    return v;
}

// Every line gets a newline, the last one too, and an empty list gives an empty string, so callers
// can append the result without a test.
static std::string joinlines(const std::vector<std::string> &v, const std::string &indent) {
    std::string s;
    for (const std::string &l : v)
        s += indent + l + "\n";
    return s;
}

// Counts characters rather than bytes by passing over UTF-8 continuation bytes, which have the
// form 10xxxxxx: an accented letter of two bytes counts as one column. Text that is already wide
// enough is returned whole, never cut.
static std::string pad(const std::string &s, size_t w) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xc0) != 0x80;
    return n >= w ? s : s + std::string(w - n, ' ');
}

// Reads r.cases for each case of the file without a bound, so it must have an entry for each one;
// main keeps to this when it accepts or fills in a result. Skipped cases are listed as well, since
// the test is for anything but a pass.
static std::string failednames(const casesfile &f, const subresult &r) {
    std::string s;
    for (size_t k = 0; k < f.cases.size(); k++)
        if (r.cases[k].status != stPASS) s += (s.empty() ? "" : " ") + f.cases[k].name;
    return s;
}

std::string reporttext(const casesfile &f, const std::vector<subresult> &all, const reportopts &o) {
    std::string s;
    int max = maxscore(f);
    // The column starts at 4 wide and grows to the longest name, measured in bytes, so it may come
    // out wider than needed for accented names but not narrower.
    size_t namew = 4;
    for (const gradecase &c : f.cases)
        namew = std::max(namew, c.name.size());
    for (const subresult &r : all) {
        s += "== " + r.path + ": " + std::to_string(r.score) + " of " + std::to_string(max) +
             " points\n";
        if (!r.internal.empty()) s += "   stackgrade could not grade it: " + r.internal + "\n";
        // An unreadable submission carries its message in compileerror too, so it is tested first
        // and does not appear as a compile failure. Warnings are printed only when neither of the
        // other two applies.
        if (r.unreadable) {
            s += "   " + r.compileerror + "\n";
        } else if (!r.compiled && !r.compileerror.empty()) {
            s += "   it does not compile:\n" + joinlines(splitlines(r.compileerror), "     ");
        } else if (!r.warnings.empty()) {
            s += "   warnings:\n" + joinlines(splitlines(r.warnings), "     ");
        }
        for (size_t k = 0; k < f.cases.size() && k < r.cases.size(); k++) {
            const gradecase &c = f.cases[k];
            const caseresult &cr = r.cases[k];
            std::string row = "   " + pad(statusname(cr.status), 8) + pad(c.name, namew + 2) +
                              pad(std::to_string(cr.points) + "/" + std::to_string(c.points), 8);
            // A case that was skipped or belongs to a submission that failed to compile gets no
            // step count.
            if (cr.status != stCOMPILE && cr.status != stSKIP)
                row += std::to_string(cr.steps) + (cr.steps == 1 ? " step" : " steps");
            if (c.hidden) row += "  (hidden)";
            if (!c.group.empty()) row += "  (group " + c.group + ")";
            // The last column is padded as well, so a row without steps or notes would otherwise
            // end in blanks.
            while (!row.empty() && row.back() == ' ')
                row.pop_back();
            s += row + "\n";
            // The compiler's message stands once above the rows, so it is not repeated under each
            // case.
            if (cr.status != stCOMPILE) s += joinlines(casedetail(c, cr, o), "           ");
        }
        s += "\n";
    }
    // The table: a row per submission.
    size_t subw = 10;
    for (const subresult &r : all)
        subw = std::max(subw, r.path.size());
    s += pad("submission", subw + 2) + pad("score", 10) + "failed\n";
    for (const subresult &r : all) {
        std::string row = pad(r.path, subw + 2) +
                          pad(std::to_string(r.score) + "/" + std::to_string(max), 10) +
                          failednames(f, r);
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        s += row + "\n";
    }
    return s;
}

// Shared by reportjson and reportcase, so a case has the same keys in both.
static json casejson(const gradecase &c, const caseresult &r, const reportopts &o) {
    json j = {{"name", c.name},
              {"status", statusname(r.status)},
              {"points", r.points},
              {"max_points", c.points},
              {"steps", r.steps},
              {"hidden", c.hidden},
              {"group", c.group.empty() ? json() : json(c.group)},
              {"message", joinlines(casedetail(c, r, o), "")},
              {"read_past_input", r.readpast}};
    // For a hidden case in the student view these three keys are absent, not null, so a consumer
    // must test for their presence.
    if (shows(c, o)) {
        j["input"] = c.input;
        j["expected"] = c.output;
        j["actual"] = r.actual;
    }
    return j;
}

// An indent of -1 puts the whole object on one line, without a newline at the end. Bytes that are
// not UTF-8 are replaced, where the library's default would be to throw. k must be a valid index
// into f.cases.
std::string reportcase(const casesfile &f, size_t k, const caseresult &r, const reportopts &o) {
    return casejson(f.cases[k], r, o).dump(-1, ' ', false, json::error_handler_t::replace);
}

static std::string dumped(const json &j) {
    // A program's output may hold bytes that are not UTF-8: shown as U+FFFD.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string reportjson(const casesfile &f, const std::vector<subresult> &all, const reportopts &o) {
    json subs = json::array();
    for (const subresult &r : all) {
        json cases = json::array();
        // Bounded by both lists, so a result with fewer entries than the file has cases gives a
        // shorter array.
        for (size_t k = 0; k < f.cases.size() && k < r.cases.size(); k++)
            cases.push_back(casejson(f.cases[k], r.cases[k], o));
        // compile_error is null when the submission compiled, which sets "no error" apart from an
        // empty message.
        subs.push_back({{"submission", r.path},
                        {"score", r.score},
                        {"max_score", maxscore(f)},
                        {"compiled", r.compiled},
                        {"compile_error", r.compiled ? json() : json(r.compileerror)},
                        {"warnings", r.warnings},
                        {"cases", cases}});
    }
    json top = {{"cases_file", o.casespath},
                {"exercise", f.text},
                {"view", o.teacher ? "teacher" : "student"},
                {"max_score", maxscore(f)},
                {"submissions", subs}};
    return dumped(top);
}

std::string reporttap(const casesfile &f, const std::vector<subresult> &all, const reportopts &o,
                      int version) {
    // The plan counts all submissions together: two of them with three cases each give 1..6. It
    // matches the lines below only if each result has an entry per case.
    std::string s = "TAP version " + std::to_string(version) + "\n1.." +
                    std::to_string(all.size() * f.cases.size()) + "\n";
    // Runs on across submissions, since TAP numbers its tests through the whole stream.
    int n = 0;
    for (const subresult &r : all)
        for (size_t k = 0; k < f.cases.size() && k < r.cases.size(); k++) {
            const gradecase &c = f.cases[k];
            const caseresult &cr = r.cases[k];
            // A skipped test is written as ok with a SKIP directive, which is how TAP marks a test
            // that was not run.
            bool ok = cr.status == stPASS || cr.status == stSKIP;
            // A '#' in a description would begin a directive.
            std::string name = r.path + ": " + c.name;
            std::replace(name.begin(), name.end(), '#', '_');
            s += std::string(ok ? "ok " : "not ok ") + std::to_string(++n) + " - " + name;
            if (cr.status == stSKIP) s += " # SKIP " + cr.headline;
            s += "\n";
            if (ok) continue;
            std::vector<std::string> detail = casedetail(c, cr, o);
            // Added to every case of the submission, because a harness may show each failed test
            // by itself.
            if (cr.status == stCOMPILE)
                for (const std::string &l : splitlines(r.compileerror))
                    detail.push_back(l);
            // A YAML block, indented by two spaces between --- and the three dots. "message: |"
            // begins a literal text, so the detail lines need no quoting, but they must be
            // indented deeper than the key, hence the four spaces.
            s += "  ---\n  status: " + std::string(statusname(cr.status)) +
                 "\n  points: " + std::to_string(cr.points) +
                 "\n  max_points: " + std::to_string(c.points) +
                 "\n  steps: " + std::to_string(cr.steps) + "\n  message: |\n" +
                 joinlines(detail, "    ") + "  ...\n";
        }
    return s;
}

// xml: text escaped for XML, with the bytes XML cannot hold (control bytes, bytes that are not
// UTF-8) shown as \xNN.
static std::string xml(const std::string &t) {
    std::string s;
    for (size_t i = 0; i < t.size(); i++) {
        unsigned char c = (unsigned char)t[i];
        // The first byte tells the length of a UTF-8 sequence: 0xC3 shifted right by 5 is 6, so
        // two bytes. A continuation byte or one from 0xF8 up gives 0, which marks it as bad.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool good = len > 0 && i + len <= t.size();
        // Each further byte must be a continuation byte; the length test above keeps the reads
        // inside the string.
        for (int k = 1; good && k < len; k++)
            good = ((unsigned char)t[i + k] & 0xc0) == 0x80;
        // Only the offending byte is escaped and the scan goes on with the next one, so 0xC3
        // followed by "A" comes out as \xc3A. A carriage return is escaped as well, as \x0d.
        if (!good || (c < 32 && c != '\t' && c != '\n') || c == 127) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
            continue;
        }
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        // Copies the whole sequence and moves i to its last byte; the loop's own step then passes
        // to the next character.
        default: s.append(t, i, (size_t)len); i += (size_t)len - 1;
        }
    }
    return s;
}

std::string reportjunit(const casesfile &f, const std::vector<subresult> &all,
                        const reportopts &o) {
    // Totals over all suites. XML wants the counts as attributes of the opening tags, so the
    // bodies are built first and the tags put round them afterwards.
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    std::string suites;
    for (const subresult &r : all) {
        int t = 0, fl = 0, er = 0, sk = 0;
        std::string body;
        for (size_t k = 0; k < f.cases.size() && k < r.cases.size(); k++) {
            const gradecase &c = f.cases[k];
            const caseresult &cr = r.cases[k];
            t++;
            body += "    <testcase name=\"" + xml(c.name) + "\" classname=\"" + xml(r.path) + "\"";
            // Points and steps go into system-out for each case, whether it passed or not.
            std::string out = "points " + std::to_string(cr.points) + "/" +
                              std::to_string(c.points) + ", steps " + std::to_string(cr.steps) +
                              "\n";
            if (cr.status == stPASS) {
                body += ">\n      <system-out>" + xml(out) + "</system-out>\n    </testcase>\n";
                continue;
            }
            std::vector<std::string> detail = casedetail(c, cr, o);
            if (cr.status == stCOMPILE)
                for (const std::string &l : splitlines(r.compileerror))
                    detail.push_back(l);
            std::string text = xml(joinlines(detail, ""));
            std::string head = xml(cr.headline);
            body += ">\n";
            // JUnit has three kinds of trouble: stSKIP is a skip, stFAIL a failure, and every
            // other status an error with the status name as its type.
            if (cr.status == stSKIP) {
                sk++;
                body += "      <skipped message=\"" + head + "\"/>\n";
            } else if (cr.status == stFAIL) {
                fl++;
                // The first detail line rather than the headline, because casedetail replaces the
                // headline where a hidden case's output differs.
                body += "      <failure message=\"" + xml(detail[0]) + "\" type=\"fail\">" + text +
                        "</failure>\n";
            } else {
                er++;
                body += "      <error message=\"" + xml(detail[0]) + "\" type=\"" +
                        statusname(cr.status) + "\">" + text + "</error>\n";
            }
            body += "      <system-out>" + xml(out) + "</system-out>\n    </testcase>\n";
        }
        suites += "  <testsuite name=\"" + xml(r.path) + "\" tests=\"" + std::to_string(t) +
                  "\" failures=\"" + std::to_string(fl) + "\" errors=\"" + std::to_string(er) +
                  "\" skipped=\"" + std::to_string(sk) + "\">\n" + body + "  </testsuite>\n";
        tests += t;
        failures += fl;
        errors += er;
        skipped += sk;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + xml(o.casespath) +
           "\" tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
           "\">\n" + suites + "</testsuites>\n";
}

// Takes a single result, not a list; main refuses this format for more than one submission.
std::string reportresults(const casesfile &f, const subresult &r, const reportopts &o) {
    json tests = json::array();
    for (size_t k = 0; k < f.cases.size() && k < r.cases.size(); k++) {
        const gradecase &c = f.cases[k];
        const caseresult &cr = r.cases[k];
        std::string out = std::string(statusname(cr.status)) + ", " + std::to_string(cr.steps) +
                          " steps\n" + joinlines(casedetail(c, cr, o), "");
        // The status knows only passed and failed, so a skipped case counts as failed here; the
        // exact status is the first word of the output text.
        tests.push_back({{"name", c.name},
                         {"score", cr.points},
                         {"max_score", c.points},
                         {"status", cr.status == stPASS ? "passed" : "failed"},
                         {"output", out},
                         {"visibility", "visible"}});
    }
    // The output at the top is the compiler's: its warnings when the submission compiled, its
    // errors when it did not.
    json top = {
        {"score", r.score}, {"output", r.compiled ? r.warnings : r.compileerror}, {"tests", tests}};
    return dumped(top);
}

// A field with a comma, quote or line break is put in quotes and its own quotes are doubled: a "b"
// becomes "a ""b""". Other fields stay as they are.
static std::string csvfield(const std::string &s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Rows end in CR LF, as is usual for CSV. The failed cases share one field, their names parted by
// blanks, so the table keeps four columns however many there are.
std::string reportcsv(const casesfile &f, const std::vector<subresult> &all) {
    std::string s = "submission,score,max_score,failed\r\n";
    for (const subresult &r : all)
        s += csvfield(r.path) + "," + std::to_string(r.score) + "," + std::to_string(maxscore(f)) +
             "," + csvfield(failednames(f, r)) + "\r\n";
    return s;
}
