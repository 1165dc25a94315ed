// stackgrade's parts: the cases file, the comparison of outputs, the grading of one
// submission (compiled and run in processes of its own) and the reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The compare modes of a case: bytes; lines without their trailing blanks and without
// blank lines at the end; the numbers alone, in order; the expected text within the output.
enum : int { cmpEXACT = 1, cmpLINES, cmpNUMBERS, cmpCONTAINS };
const char *comparename(int mode);

// The limits of a run; 0 where the file gives none (the defaults apply).
struct runlimits {
    int64_t steps = 0;
    int64_t memory = 0;
    int64_t stack = 0;
    int64_t turn = 0;
};
constexpr int64_t STEPS_DEFAULT = 10000000;
constexpr size_t OUTPUT_BOUND = 1 << 20; // bytes a case may print before it is stopped
// The bytes of a case's output a report keeps (--save keeps them all): a class whose
// programs all print a MiB would otherwise hold gigabytes.
constexpr size_t OUTPUT_KEPT = 1 << 16;

struct gradecase {
    std::string name;
    int line = 0; // of its === line
    int points = 0;
    bool pointsgiven = false;
    bool hidden = false;
    bool stop = false; // when it fails, the rest of its group is not run
    std::string group;
    runlimits lim;
    int compare = 0; // 0: the file's
    std::string input, output;
    bool hasoutput = false;
    int outputline = 0;  // the line of its "--- output"
    int outputlines = 0; // how many lines the section holds in the file
    int status = 0;      // the expected exit status
    bool haserror = false;
    std::string error; // the expected run-time error's text, without "stackvm: " and the pc
};

struct casesfile {
    std::string path;
    std::vector<std::string> text; // the exercise: the header's # lines, without the '#'
    runlimits lim;
    int compare = cmpLINES;
    int points = 1;
    std::vector<gradecase> cases;
    std::vector<std::string> lines; // the file's lines, as read (for --save)
    bool endsnewline = true;
};

// readcases: the cases file at path into *f; false with "FILE:LINE: what is wrong" (or
// "FILE: ..." when it cannot be read) in *err. Nothing of a malformed file is used.
bool readcases(const std::string &path, casesfile *f, std::string *err);
// The limits in force for a case, the file's and its own, with the defaults.
runlimits limitsof(const casesfile &f, const gradecase &c);
int compareof(const casesfile &f, const gradecase &c);

// What a comparison found: nothing when they match; else a headline and the first
// difference, expected and actual side by side with blanks shown (lines of text). at: the
// offset in the actual output of its first byte that makes it differ (where the page's
// debugger stops), -1 when none does: it ends before it differs, or lacks the text looked for.
struct difference {
    bool same = true;
    std::string headline;
    std::vector<std::string> shown;
    int64_t at = -1;
};
difference compareoutput(int mode, const std::string &expected, const std::string &actual);
// visible: a line with its blanks shown ('·' for a space, '→' for a tab), and its control
// bytes and the bytes that are not UTF-8 as \xNN; printable: the same, its blanks as they are.
std::string visible(const std::string &line);
std::string printable(const std::string &line);

// The verdicts of a case.
#define STATUSES(X)                                                                                \
    X(stPASS, "pass")                                                                              \
    X(stFAIL, "fail")                                                                              \
    X(stERROR, "error") X(stLIMIT, "limit") X(stCOMPILE, "compile") X(stSKIP, "skip")
enum : int {
#define STATUSENUM(name, text) name,
    STATUSES(STATUSENUM)
#undef STATUSENUM
};
const char *statusname(int s);

struct caseresult {
    int status = stPASS;
    int points = 0; // earned, groups counted
    int64_t steps = 0;
    std::string actual;   // what it printed (at most OUTPUT_KEPT bytes, or as gradeone keeps)
    std::string headline; // what went wrong, in a line: "" for a pass
    std::vector<std::string> shown; // the difference: shows expected and actual output
    std::string report;             // stackvm's error lines, or the place a run was stopped at
    bool readpast = false;
    bool outputonly = false; // it failed by its output alone, having ended as expected
    int64_t differsat = -1;  // then the difference's byte in its output (difference.at)
};

struct subresult {
    std::string path;
    bool compiled = false;
    bool unreadable = false;  // missing, a directory, or not to be read
    std::string compileerror; // the compiler's error: its line, then its place with -W
    std::string warnings;     // what -W said of a program that compiles
    std::vector<caseresult> cases;
    int score = 0;
    std::string internal; // set when its grading failed for a reason of stackgrade's own
};

// gradeone: compile one submission with compiler (the compile binary) and run it against
// every case, in this process (which the caller forks for it); scratch is a folder of its
// own for the copy of the source, the object file and the map. Each case's output is kept
// to its first keep bytes.
subresult gradeone(const casesfile &f, const std::string &compiler, const std::string &path,
                   const std::string &scratch, size_t keep);
// gradecases: run every case on the object file at objpath (its map beside it) into r's
// cases, and score them: the part of gradeone after the compile, which the page runs too.
// done(k), when given, is told as soon as case k's result is in r.
void gradecases(const casesfile &f, const std::string &objpath, size_t keep, subresult *r,
                const std::function<void(size_t)> &done = nullptr);
// stepofoutput: the steps case k of the cases file runs on the object file before the word
// that prints byte `at` of its output, as the timeline of the page's machine counts them;
// -1 when it never prints that byte.
int64_t stepofoutput(const casesfile &f, size_t k, const std::string &objpath, int64_t at);
// compilefailed: every case failed because the submission does not compile, error the
// compiler's (compileerror).
void compilefailed(const casesfile &f, subresult *r, const std::string &error);
// compileerror: what a report names of a failed compile from the compiler's exit status and
// its standard output and error.
std::string compileerror(int status, const std::string &out, const std::string &err);
// visiblecases: the cases file's text without its hidden cases, for the page's link.
std::string visiblecases(const casesfile &f);
// groups: each case's points from its verdict, a group's only when all of it passed; the
// submission's score.
void score(const casesfile &f, subresult *r);
int maxscore(const casesfile &f);

// The two sides of a worker: a result as bytes (CBOR), and back.
std::string resultbytes(const subresult &r);
bool resultfrombytes(const std::string &text, subresult *r);

// The reports. teacher: hidden cases show their input and output too.
struct reportopts {
    bool teacher = false;
    std::string casespath;
};
std::string reporttext(const casesfile &f, const std::vector<subresult> &all, const reportopts &o);
std::string reportjson(const casesfile &f, const std::vector<subresult> &all, const reportopts &o);
// reportcase: reportjson's object for case k, whose result is r, as JSON text.
std::string reportcase(const casesfile &f, size_t k, const caseresult &r, const reportopts &o);
// reporttap: TAP of that version, 14 or 13 (the same document but for its first line, for
// harnesses that know no later one).
std::string reporttap(const casesfile &f, const std::vector<subresult> &all, const reportopts &o,
                      int version);
std::string reportjunit(const casesfile &f, const std::vector<subresult> &all, const reportopts &o);
std::string reportresults(const casesfile &f, const subresult &r, const reportopts &o);
std::string reportcsv(const casesfile &f, const std::vector<subresult> &all);

// savecases: the cases file's text with the empty --- output sections filled from a model
// solution's results; the names filled in *filled; false with the reason in *err.
bool savecases(const casesfile &f, const subresult &model, std::string *text,
               std::vector<std::string> *filled, std::string *err);
