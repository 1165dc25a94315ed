// The compare modes, and the first difference shown side by side with its blanks visible.
#include "grade/grade.h"

#include <algorithm>

// utf8len: the length of the UTF-8 sequence at s[i], 0 when it is none (a stray byte).
static size_t utf8len(const std::string &s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++)
        if (((unsigned char)s[i + k] & 0xc0) != 0x80) return 0;
    return n;
}

// shown: a line with its control bytes and the bytes that are not UTF-8 as \xNN, and with
// blanks its spaces and tabs as marks.
static std::string shown(const std::string &line, bool blanks) {
    std::string v;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = (unsigned char)line[i];
        size_t n = utf8len(line, i);
        if (blanks && c == ' ')
            v += "\u00b7";
        else if (blanks && c == '\t')
            v += "\u2192";
        else if (n == 0 || (c < 32 && c != '\t') || c == 127) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            v += hex;
            n = 1;
        } else
            v.append(line, i, n);
        i += n ? n : 1;
    }
    return v;
}

std::string visible(const std::string &line) { return shown(line, true); }
std::string printable(const std::string &line) { return shown(line, false); }

// width: the columns a UTF-8 text takes, a column per character.
static size_t width(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xc0) != 0x80;
    return n;
}

struct textline {
    std::string text;
    bool broken; // a line break ends it
};

static std::vector<textline> splitlines(const std::string &s) {
    std::vector<textline> v;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find('\n', p);
        if (e == std::string::npos) {
            v.push_back({s.substr(p), false});
            break;
        }
        v.push_back({s.substr(p, e - p), true});
        p = e + 1;
    }
    return v;
}

// The lines as the lines mode sees them: no blanks at their ends, no blank lines at the end.
static std::vector<std::string> trimmed(const std::string &s) {
    std::vector<std::string> v;
    for (const textline &l : splitlines(s)) {
        std::string t = l.text;
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
            t.pop_back();
        v.push_back(t);
    }
    while (!v.empty() && v.back().empty())
        v.pop_back();
    return v;
}

constexpr size_t COLUMN_MAX = 40; // wider expected lines go above the actual ones

// sidebyside: rows of expected and actual cells under a heading, as columns when the
// expected ones are narrow enough, else each pair one above the other.
static std::vector<std::string>
sidebyside(const std::vector<std::pair<std::string, std::string>> &rows) {
    size_t w = width("expected");
    for (const auto &r : rows)
        w = std::max(w, width(r.first));
    std::vector<std::string> out;
    if (w <= COLUMN_MAX) {
        auto row = [&](const std::string &a, const std::string &b) {
            out.push_back(a + std::string(w - width(a) + 3, ' ') + b);
        };
        row("expected", "actual");
        for (const auto &r : rows)
            row(r.first, r.second);
    } else {
        for (const auto &r : rows) {
            out.push_back("expected: " + r.first);
            out.push_back("actual:   " + r.second);
        }
    }
    return out;
}

static const char *const ENDED = "(the end of the output)";

static difference bylines(const std::string &expected, const std::string &actual) {
    std::vector<std::string> e = trimmed(expected), a = trimmed(actual);
    difference d;
    size_t k = 0;
    while (k < e.size() && k < a.size() && e[k] == a[k])
        k++;
    if (k == e.size() && k == a.size()) return d;
    d.same = false;
    d.headline = "the output differs at line " + std::to_string(k + 1);
    if (k == a.size())
        d.headline += ": it has only " + std::to_string(a.size()) + " of " +
                      std::to_string(e.size()) + " lines";
    if (k == e.size())
        d.headline += ": it has more lines than the " + std::to_string(e.size()) + " expected";
    d.shown =
        sidebyside({{k < e.size() ? visible(e[k]) : ENDED, k < a.size() ? visible(a[k]) : ENDED}});
    if (k == a.size()) return d; // it ended short: at its end
    std::vector<textline> raw = splitlines(actual);
    size_t from = 0; // line k's first byte
    for (size_t i = 0; i < k; i++)
        from += raw[i].text.size() + 1;
    if (k == e.size()) {
        // The first byte of the lines past those expected that is not a blank: blanks alone
        // would have been ignored.
        size_t i = actual.find_first_not_of(" \t\r\n", from);
        d.at = i == std::string::npos ? -1 : (int64_t)i;
        return d;
    }
    // The first byte of the line that is not the expected one's; past the whole of it,
    // its end, which comes too early.
    const std::string &line = raw[k].text;
    size_t c = 0;
    while (c < line.size() && c < e[k].size() && line[c] == e[k][c])
        c++;
    d.at = c < line.size() || raw[k].broken ? (int64_t)(from + c) : -1;
    return d;
}

static difference byexact(const std::string &expected, const std::string &actual) {
    difference d;
    if (expected == actual) return d;
    std::vector<textline> e = splitlines(expected), a = splitlines(actual);
    size_t k = 0;
    while (k < e.size() && k < a.size() && e[k].text == a[k].text && e[k].broken == a[k].broken)
        k++;
    d.same = false;
    d.headline =
        "the output differs at line " + std::to_string(k + 1) + " (compared byte for byte)";
    // A line break shown as a mark, the blanks as dots and arrows.
    auto cell = [](const std::vector<textline> &v, size_t k) -> std::string {
        if (k >= v.size()) return ENDED;
        return visible(v[k].text) + (v[k].broken ? "\u23ce" : " (no line break)");
    };
    d.shown = sidebyside({{cell(e, k), cell(a, k)}});
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        i++;
    if (i < actual.size()) d.at = (int64_t)i;
    return d;
}

struct numberat {
    std::string text; // without leading zeros; "-" before any but 0
    size_t line;      // 0 the first
    size_t at;        // its first byte
};

static std::vector<numberat> numbers(const std::string &s) {
    std::vector<numberat> v;
    size_t line = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\n') line++;
        bool neg = s[i] == '-' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9';
        if (!neg && !(s[i] >= '0' && s[i] <= '9')) continue;
        size_t j = neg ? i + 1 : i;
        while (j < s.size() && s[j] == '0')
            j++;
        size_t from = j; // "007" is 7 and "-0" is 0
        size_t end = j;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            end++;
        std::string digits = s.substr(from, end - from);
        if (digits.empty()) digits = "0";
        v.push_back({(neg && digits != "0" ? "-" : "") + digits, line, i});
        i = end - 1;
    }
    return v;
}

static std::string lineof(const std::string &s, size_t line) {
    std::vector<textline> v = splitlines(s);
    return line < v.size() ? visible(v[line].text) : "";
}

static difference bynumbers(const std::string &expected, const std::string &actual) {
    std::vector<numberat> e = numbers(expected), a = numbers(actual);
    difference d;
    size_t k = 0;
    while (k < e.size() && k < a.size() && e[k].text == a[k].text)
        k++;
    if (k == e.size() && k == a.size()) return d;
    d.same = false;
    if (k < a.size()) d.at = (int64_t)a[k].at; // the number that differs, or the first too many
    if (k < e.size() && k < a.size()) {
        d.headline = "number " + std::to_string(k + 1) + " differs: expected " + e[k].text +
                     ", actual " + a[k].text + " (line " + std::to_string(a[k].line + 1) + ")";
        d.shown = sidebyside({{lineof(expected, e[k].line), lineof(actual, a[k].line)}});
    } else if (k == a.size()) {
        d.headline = "the output has " + std::to_string(a.size()) + " numbers, " +
                     std::to_string(e.size()) + " expected: number " + std::to_string(k + 1) +
                     " would be " + e[k].text;
        d.shown = sidebyside({{lineof(expected, e[k].line), ENDED}});
    } else {
        d.headline = "the output has " + std::to_string(a.size()) + " numbers, only " +
                     std::to_string(e.size()) + " expected: number " + std::to_string(k + 1) +
                     " is " + a[k].text;
        d.shown = sidebyside({{ENDED, lineof(actual, a[k].line)}});
    }
    return d;
}

constexpr size_t CONTAINS_SHOWN = 10; // lines of each side shown when the text is not found

static std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (size_t k = 0; k < v.size(); k++)
        s += (k ? "\n" : "") + v[k];
    return s;
}

static difference bycontains(const std::string &expected, const std::string &actual) {
    std::vector<std::string> e = trimmed(expected), a = trimmed(actual);
    difference d;
    if (joined(a).find(joined(e)) != std::string::npos) return d;
    d.same = false;
    d.headline = "the output does not hold the expected text";
    std::vector<std::pair<std::string, std::string>> rows;
    for (size_t k = 0; k < std::max(e.size(), a.size()) && k < CONTAINS_SHOWN; k++)
        rows.push_back({k < e.size() ? visible(e[k]) : "", k < a.size() ? visible(a[k]) : ""});
    if (a.empty()) rows[0].second = ENDED;
    d.shown = sidebyside(rows);
    return d;
}

difference compareoutput(int mode, const std::string &expected, const std::string &actual) {
    switch (mode) {
    case cmpEXACT: return byexact(expected, actual);
    case cmpNUMBERS: return bynumbers(expected, actual);
    case cmpCONTAINS: return bycontains(expected, actual);
    default: return bylines(expected, actual);
    }
}
