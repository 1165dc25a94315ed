// The page's grader: stackgrade's own code on one submission, for the page's Check, its
// report as lines of JSON on standard output so that the page shows each case as it ends.
//   grader SOURCE CASES OBJECT                runs every case on the object file (its map
//                                             beside it; SOURCE is the name the map gives)
//   grader SOURCE CASES --failed STATUS OUT ERR  the compile failed with that exit status,
//                                             printing the files OUT and ERR
// The lines: {"cases": [the cases' names]}; then {"case": K, "result": {...}} as each case ends,
// its points as far as its group is known; then {"report": {...}}, stackgrade's JSON report. Each
// case's object also has the limits it ran under (steps_limit, turn, memory, stack), and, for a
// case failed by its output alone, differs_step: the step before the word that printed the first
// byte of the output that differs (-1 when the output ended before it differed).
#include "grade/grade.h"

#include <nlohmann/json.hpp> // Debian's nlohmann-json3-dev, as stackgrade's reports

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using json = nlohmann::ordered_json;

static void line(const json &j) {
    std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout); // the page reads each line as it comes
}

static std::string slurp(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

int main(int argc, char **argv) {
    bool failed = argc == 7 && strcmp(argv[3], "--failed") == 0;
    if (argc != 4 && !failed) {
        fprintf(stderr, "usage: grader SOURCE CASES OBJECT\n"
                        "       grader SOURCE CASES --failed STATUS OUT ERR\n");
        return 2;
    }
    casesfile f;
    std::string err;
    if (!readcases(argv[2], &f, &err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    reportopts o;
    o.casespath = argv[2];
    subresult r;
    r.path = argv[1];
    std::vector<int64_t> differs(f.cases.size(), -1);
    // What the page needs beside the report's own fields: the case's limits, to run it in
    // the debugger as it was graded, and where its output went wrong.
    auto more = [&](size_t k, json j) {
        runlimits l = limitsof(f, f.cases[k]);
        j["steps_limit"] = l.steps;
        j["turn"] = l.turn;
        j["memory"] = l.memory;
        j["stack"] = l.stack;
        j["differs_step"] = differs[k];
        return j;
    };
    json names = json::array();
    for (const gradecase &c : f.cases)
        names.push_back(c.name);
    line({{"cases", names}});
    if (failed) {
        compilefailed(f, &r, compileerror(atoi(argv[4]), slurp(argv[5]), slurp(argv[6])));
    } else {
        r.compiled = true;
        gradecases(f, argv[3], OUTPUT_KEPT, &r, [&](size_t k) {
            const caseresult &c = r.cases[k];
            if (c.outputonly && c.differsat >= 0)
                differs[k] = stepofoutput(f, k, argv[3], c.differsat);
            score(f, &r); // the points as far as the cases run so far show them
            line({{"case", k}, {"result", more(k, json::parse(reportcase(f, k, c, o)))}});
        });
    }
    json report = json::parse(reportjson(f, {r}, o));
    auto &cases = report["submissions"][0]["cases"];
    for (size_t k = 0; k < f.cases.size() && k < cases.size(); k++)
        cases[k] = more(k, cases[k]);
    line({{"report", report}});
    return 0;
}
