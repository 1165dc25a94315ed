// The page's grader: `grader SOURCE CASES OBJECT` runs every case of the cases file on the
// object file (its map beside it, the source it names as SOURCE) with stackgrade's own
// code, and prints the report as its JSON, each case with the step limit it ran under.
#include "grade/grade.h"

#include <nlohmann/json.hpp> // Debian's nlohmann-json3-dev, as stackgrade's reports

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: grader SOURCE CASES OBJECT\n");
        return 2;
    }
    casesfile f;
    std::string err;
    if (!readcases(argv[2], &f, &err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    subresult r;
    r.path = argv[1];
    r.compiled = true;
    gradecases(f, argv[3], OUTPUT_KEPT, &r);
    reportopts o;
    o.casespath = argv[2];
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(reportjson(f, {r}, o));
    auto &cases = j["submissions"][0]["cases"];
    for (size_t k = 0; k < f.cases.size() && k < cases.size(); k++)
        cases[k]["steps_limit"] = limitsof(f, f.cases[k]).steps;
    std::string text = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
