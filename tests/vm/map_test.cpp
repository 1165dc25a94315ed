// The map beside an object file or named by --map: used when it matches, refused in one
// line on standard error (and the run goes on as without it) when it is stale, cannot be
// read or is malformed; --list with and without one.
#include "tests/vm/vmtest.h"

#include "output/mapformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
        // A map's names are shown byte for byte, a NUL among them.
        {"nul-in-name",
         "map 1\nobject 7 " + hashof(obj) + "\nfile t.src\n" + source +
             words.substr(0, words.rfind("fun")) + std::string("fun m\0in 3 7 0 0\nend\n", 21),
         plainerror + std::string("t.src:2:9: in m\0in\n", 19) +
             "      print(1 / 0)\n            ^^^^^\n"},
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
           "stackvm: map " + std::string(WORKDIR) + " is not a file; running without it\n" +
               plainerror,
           1});
    std::remove((base("absent") + ".map").c_str());
    check({"absent", obj, "", "", "", plainerror, 1});
    Result r = runargs("--map");
    EXPECT_EQ(r.out.substr(0, r.out.find(" (usage")), "stackvm: --map needs a file");
    EXPECT_EQ(r.status, 2);
}

// badmaps: the rows of tests/maps/bad.cases, each a name, the map's text and the reason.
struct badmap {
    std::string name, text, why;
};
std::vector<badmap> badmaps() {
    std::istringstream in(slurp(BADMAPS));
    std::vector<badmap> rows;
    auto expand = [](std::string l) {
        for (size_t at; (at = l.find("HASH")) != std::string::npos;)
            l.replace(at, 4, hashof(obj));
        for (size_t at; (at = l.find('<')) != std::string::npos;) {
            size_t star = l.find('*', at), end = l.find('>', at);
            l.replace(at, end - at + 1, std::stoul(l.substr(at + 1, star - at - 1)), l[star + 1]);
        }
        return l + "\n";
    };
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("#", 0) == 0) continue;
        if (l.rfind("=== ", 0) == 0) {
            rows.push_back({l.substr(4), "", ""});
        } else if (l.rfind("--- ", 0) == 0) {
            rows.back().why = l.substr(4);
        } else if (l.rfind("REPEAT ", 0) == 0) {
            size_t sp = l.find(' ', 7);
            std::string one = expand(l.substr(sp + 1));
            for (unsigned long k = std::stoul(l.substr(7, sp - 7)); k > 0; k--)
                rows.back().text += one;
        } else {
            rows.back().text += expand(l);
        }
    }
    return rows;
}

// Each bad map beside the object file is refused in the one line, and the run goes on.
TEST(Map, BadMapsAreRefusedInOneLine) {
    std::vector<badmap> rows = badmaps();
    ASSERT_GE(rows.size(), 10u);
    for (const badmap &b : rows) {
        ASSERT_FALSE(b.why.empty()) << b.name;
        spit(base(b.name) + ".map", b.text);
        check({b.name.c_str(), obj, "", "", "",
               "stackvm: map " + base(b.name) + ".map " + b.why + "; running without it\n" +
                   plainerror,
               1});
    }
}

// What is not a regular file is refused without reading it: a FIFO with no writer (opened
// without waiting for one), a device that never ends, a folder; and a map of a gigabyte
// (a sparse file, no disk taken) is refused by its size, before its first line.
TEST(Map, NotAFileOrTooBigIsRefusedAtOnce) {
    std::string fifo = base("fifo") + ".map";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto refused = [&](const std::string &path, const std::string &why) {
        return "stackvm: map " + path + " " + why + "; running without it\n" + plainerror;
    };
    check({"fifo", obj, "", "", "", refused(fifo, "is not a file"), 1});
    check({"fifo-named", obj, "--map " + fifo, "", "", refused(fifo, "is not a file"), 1});
    check({"device", obj, "--map /dev/zero", "", "", refused("/dev/zero", "is not a file"), 1});
    std::remove(fifo.c_str());
    std::string huge = base("huge") + ".map";
    spit(huge, good);
    ASSERT_EQ(truncate(huge.c_str(), (off_t)1 << 30), 0);
    check({"huge", obj, "", "", "",
           refused(huge, "is too big for its object file (more than 509312 bytes)"), 1});
    std::remove(huge.c_str());
}

// A source edited after its compile: the real compile -g, then the source changed; the run
// says so in one line before it runs, the listing too. The same source, with or without its
// last line break, says nothing; so do a source that is not there or is no file, and a map
// that is not used.
TEST(Map, SourceChangedSinceTheCompile) {
    std::string dir = base("edited");
    std::string mk = "rm -rf " + dir + " && mkdir -p " + dir;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    spit(dir + "/prog.src", "main()\n  print(1, \"\\n\")\n");
    std::string cd = "cd " + dir + " && ";
    ASSERT_EQ(std::system((cd + COMPILE + " prog.src -g >/dev/null").c_str()), 0);
    auto stackvm = [&](const std::string &args) {
        std::string cmd = cd + STACKVM + " " + args + " prog.obj >out 2>err";
        int st = std::system(cmd.c_str());
        return std::to_string(WEXITSTATUS(st)) + "|" + slurp(dir + "/out") + "|" +
               slurp(dir + "/err");
    };
    const std::string stale = "stackvm: prog.src has changed since prog.obj was compiled\n";
    const struct {
        const char *name, *source; // nullptr: no source there
        std::string want;
    } cases[] = {
        {"as compiled", "main()\n  print(1, \"\\n\")\n", "0|1\n|"},
        {"no last line break", "main()\n  print(1, \"\\n\")", "0|1\n|"},
        {"edited", "main()\n  print(2, \"\\n\")\n", "0|1\n|" + stale},
        {"a line more", "main()\n  print(1, \"\\n\")\n\n", "0|1\n|" + stale},
        {"cut short", "main()\n", "0|1\n|" + stale},
        {"emptied", "", "0|1\n|" + stale},
        {"not there", nullptr, "0|1\n|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir + "/prog.src").c_str());
        if (c.source) spit(dir + "/prog.src", c.source);
        EXPECT_EQ(stackvm(""), c.want);
    }
    // With --list, before the listing; a folder or a FIFO in its place is no source.
    spit(dir + "/prog.src", "main()\n  print(2, \"\\n\")\n");
    std::string listed = stackvm("--list");
    EXPECT_EQ(listed.substr(listed.rfind('|') + 1), stale);
    std::remove((dir + "/prog.src").c_str());
    ASSERT_EQ(mkfifo((dir + "/prog.src").c_str(), 0600), 0);
    EXPECT_EQ(stackvm(""), "0|1\n|");
    std::remove((dir + "/prog.src").c_str());
    ASSERT_EQ(std::system((cd + "mkdir prog.src").c_str()), 0);
    EXPECT_EQ(stackvm(""), "0|1\n|");
    ASSERT_EQ(std::system((cd + "rmdir prog.src").c_str()), 0);
    // A map left out names no source: the line that says why, and none about the source.
    spit(dir + "/prog.src", "main()\n  print(2, \"\\n\")\n");
    std::string map = slurp(dir + "/prog.map");
    spit(dir + "/prog.map", map.substr(0, map.size() - 4));
    EXPECT_EQ(stackvm(""), "0|1\n|stackvm: map prog.map is cut short; running without it\n");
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
