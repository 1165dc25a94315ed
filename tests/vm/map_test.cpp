// The map beside an object file or named by --map: used when it matches, refused in one
// line on standard error (and the run goes on as without it) when it is stale, cannot be
// read or is malformed; --list with and without one.
#include "tests/vm/vmtest.h"

#include "output/mapformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// main() / print(1 / 0): words 3..7 are fun 1, lit 1, lit 0, div, ret 1.
const std::string obj = prog("fun 1; lit 1; lit 0; div; ret 1");
const std::string source = "src main()\n"
                           "src   print(1 / 0)\n";
const std::string words = "word 3 1 1 1 6 0\n"
                          "word 4 2 3 2 14 1\n"
                          "word 5 2 15 2 15 0\n"
                          "word 6 2 9 2 13 0\n"
                          "word 7 1 1 1 6 0\n"
                          "fun main 3 7 0 0\n";

std::string hashof(const std::string &bytes) {
    char h[17];
    snprintf(h, sizeof h, "%016llx",
             (unsigned long long)maphash(MAPHASH_START, bytes.data(), bytes.size()));
    return h;
}

const std::string good =
    "map 1\nobject 7 " + hashof(obj) + "\nfile t.src\n" + source + words + "end\n";
const std::string plainerror = "stackvm: division by zero at pc 6\n";
const std::string placed = plainerror + "t.src:2:9: in main\n"
                                        "      print(1 / 0)\n"
                                        "            ^^^^^\n";

// The path runvm gives the object file of the case name (the map goes beside it).
std::string base(const std::string &name) {
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(WORKDIR) + "/" + t->test_suite_name() + "." + t->name() + "." + name;
}

void spit(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Each case: the map beside the object file, and what the run prints on standard error.
TEST(Map, UsedWhenItMatchesRefusedOtherwise) {
    const std::string stale = "stackvm: map " + base("stale") + ".map does not match " +
                              base("stale") + ".obj; running without it\n";
    const struct {
        const char *name;
        std::string map, err;
    } cases[] = {
        {"good", good, placed},
        // Records of unknown kinds are skipped; a map may leave words and functions out.
        {"unknown-kinds",
         "map 1\nobject 7 " + hashof(obj) + "\nlater 1 2 3\nfile t.src\n" + source +
             "word 6 2 9 2 13 0\nnote x\nend\n",
         plainerror + "t.src:2:9: in ?\n      print(1 / 0)\n            ^^^^^\n"},
        {"no-span-at-pc", "map 1\nobject 7 " + hashof(obj) + "\nfile t.src\n" + source + "end\n",
         plainerror},
        // Another compile of the source: the same length, another hash.
        {"stale", "map 1\nobject 7 " + hashof(obj + " ") + "\nfile t.src\n" + source + "end\n",
         stale + plainerror},
        {"other-length", "map 1\nobject 8 " + hashof(obj) + "\nfile t.src\n" + source + "end\n",
         "stackvm: map " + base("other-length") + ".map does not match " + base("other-length") +
             ".obj; running without it\n" + plainerror},
        {"not-a-map", "stackmap 1\n",
         "stackvm: map " + base("not-a-map") + ".map line 1: not a map; running without it\n" +
             plainerror},
        {"version-2", "map 2\n",
         "stackvm: map " + base("version-2") +
             ".map line 1: a version this machine does not read; running without it\n" +
             plainerror},
        {"cut-short", good.substr(0, good.size() - 4),
         "stackvm: map " + base("cut-short") + ".map is cut short; running without it\n" +
             plainerror},
        {"bad-word", "map 1\nobject 7 " + hashof(obj) + "\n" + source + "word 6 2 9 x 13 0\nend\n",
         "stackvm: map " + base("bad-word") + ".map line 5: bad word record; running without it\n" +
             plainerror},
        {"word-outside-code",
         "map 1\nobject 7 " + hashof(obj) + "\n" + source + "word 8 2 9 2 13 0\nend\n",
         "stackvm: map " + base("word-outside-code") +
             ".map line 5: a word outside the code; running without it\n" + plainerror},
        {"span-outside-source",
         "map 1\nobject 7 " + hashof(obj) + "\n" + source + "word 6 3 1 3 2 0\nend\n",
         "stackvm: map " + base("span-outside-source") +
             ".map line 5: a span outside the source; running without it\n" + plainerror},
        {"word-before-object", "map 1\nword 6 2 9 2 13 0\n",
         "stackvm: map " + base("word-before-object") +
             ".map line 2: a word before the object record; running without it\n" + plainerror},
    };
    for (auto &c : cases) {
        spit(base(c.name) + ".map", c.map);
        check({c.name, obj, "", "", "", c.err, 1});
    }
}

TEST(Map, NamedByOption) {
    // --map names a map anywhere; the one beside is then not read.
    spit(base("named") + ".map", "map 2\n");
    std::string elsewhere = base("named") + ".other";
    spit(elsewhere, good);
    check({"named", obj, "--map " + elsewhere, "", "", placed, 1});
    // A named map that is not there is an error; one beside that is not there is none.
    check({"missing", obj, "--map " + base("missing") + ".none", "", "",
           "stackvm: map " + base("missing") + ".none cannot be read; running without it\n" +
               plainerror,
           1});
    check({"directory", obj, "--map " + std::string(WORKDIR), "", "",
           "stackvm: map " + std::string(WORKDIR) + " cannot be read; running without it\n" +
               plainerror,
           1});
    std::remove((base("absent") + ".map").c_str());
    check({"absent", obj, "", "", "", plainerror, 1});
    Result r = runargs("--map");
    EXPECT_EQ(r.out.substr(0, r.out.find(" (usage")), "stackvm: --map needs a file");
    EXPECT_EQ(r.status, 2);
}

TEST(Map, ListWithAndWithoutMap) {
    const std::string listing = "3 :main\n    fun.1\n4     lit.1\n5     lit.0\n6     div\n"
                                "7     ret.1\n";
    std::remove((base("plain") + ".map").c_str());
    check({"plain", obj, "--list", "", listing, "", 0});
    spit(base("mapped") + ".map", good);
    check({"mapped", obj, "--list", "",
           "t.src:1: main()\n3 :main\n    fun.1\nt.src:2:   print(1 / 0)\n4     lit.1\n5     "
           "lit.0\n6     div\nt.src:1: main()\n7     ret.1\n",
           "", 0});
}

} // namespace
