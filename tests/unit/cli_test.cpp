// The command line and the files around a run: usage, paths, unreadable and oversized
// sources, object files and maps that cannot be created or written, and -g among the
// ignored further arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Cli : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/clitestXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    // run: compile with the given argument text (already shell-quoted) inside dir.
    Result run(const std::string &args) {
        std::string cmd = "cd " + dir + " && " + COMPILE_BIN + " " + args + " >" + dir +
                          "/.out 2>" + dir + "/.err";
        int st = std::system(cmd.c_str());
        return {WEXITSTATUS(st), slurp(dir + "/.out"), slurp(dir + "/.err")};
    }
    bool exists(const std::string &rel) { return access((dir + "/" + rel).c_str(), F_OK) == 0; }
};

const char *hello = "main()\n  print(\"hi\")\n";

TEST_F(Cli, NoArgumentPrintsUsage) {
    Result r = run("");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "usage : compile source\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, MissingEmptyAndDirectoryPathsCannotBeOpened) {
    mkdir((dir + "/adir").c_str(), 0755);
    for (std::string p : {"nosuch.src", "", "adir"}) {
        Result r = run("'" + p + "'");
        EXPECT_EQ(r.status, 255) << p;
        EXPECT_EQ(r.out, "cannot open : " + p + "\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(exists("nosuch.obj"));
    EXPECT_FALSE(exists(".obj"));
}

TEST_F(Cli, ObjectFileGoesBesideTheSource) {
    mkdir((dir + "/dir.d").c_str(), 0755);
    spit(dir + "/dir.d/x.src", hello);
    spit(dir + "/.hidden.src", hello);
    EXPECT_EQ(run("./dir.d/x.src").status, 0);
    EXPECT_TRUE(exists("dir.d/x.obj"));
    EXPECT_FALSE(exists("dir.obj"));
    EXPECT_EQ(run(dir + "/.hidden.src").status, 0);
    EXPECT_TRUE(exists("hidden.obj"));
}

TEST_F(Cli, PathsLongerThanEightyBytes) {
    std::string sub(200, 'd');
    mkdir((dir + "/" + sub).c_str(), 0755);
    std::string name = sub + "/" + std::string(150, 'n') + ".source";
    spit(dir + "/" + name, hello);
    Result r = run(name);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(exists(sub + "/" + std::string(150, 'n') + ".obj"));
}

TEST_F(Cli, SourceOfTenThousandBytesIsTheLimit) {
    // A comment pads the program to the exact size.
    std::string prog = hello;
    std::string fits = prog + "//" + std::string(10000 - prog.size() - 2, 'x');
    ASSERT_EQ(fits.size(), 10000u);
    spit(dir + "/fits.src", fits);
    spit(dir + "/long.src", fits + "x");
    Result ok = run("fits.src");
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(exists("fits.obj"));
    Result r = run("long.src");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "source too long : long.src\n");
    EXPECT_FALSE(exists("long.obj"));
}

TEST_F(Cli, ObjectFileThatCannotBeCreated) {
    spit(dir + "/p.src", hello);
    mkdir((dir + "/p.obj").c_str(), 0755);
    Result r = run("p.src");
    EXPECT_EQ(r.status, 255);
    // The listing comes before the object file, so it is printed in full.
    EXPECT_NE(r.out.find("6     ret.1\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 22), "cannot create : p.obj\n");
}

TEST_F(Cli, ObjectFileOnAFullDiskIsRemoved) {
    spit(dir + "/p.src", hello);
    ASSERT_EQ(symlink("/dev/full", (dir + "/p.obj").c_str()), 0);
    Result r = run("p.src");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.substr(r.out.size() - 21), "cannot write : p.obj\n");
    EXPECT_FALSE(exists("p.obj"));
}

// A map fails like an object file, and takes the object file with it.
TEST_F(Cli, MapThatCannotBeWrittenLeavesNeitherFile) {
    spit(dir + "/p.src", hello);
    mkdir((dir + "/p.map").c_str(), 0755);
    Result r = run("p.src -g");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.substr(r.out.size() - 22), "cannot create : p.map\n");
    EXPECT_FALSE(exists("p.obj"));
    rmdir((dir + "/p.map").c_str());
    ASSERT_EQ(symlink("/dev/full", (dir + "/p.map").c_str()), 0);
    r = run("p.src -g");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.substr(r.out.size() - 21), "cannot write : p.map\n");
    EXPECT_FALSE(exists("p.obj"));
    EXPECT_FALSE(exists("p.map"));
}

// -g is the one further argument that counts, wherever it stands; every other is ignored,
// and without -g no map is written.
TEST_F(Cli, MapOnlyWithDashG) {
    spit(dir + "/p.src", hello);
    const struct {
        const char *args;
        bool map;
    } cases[] = {{"p.src", false},   {"p.src -gx", false},   {"p.src g", false},
                 {"p.src -g", true}, {"p.src x -g y", true}, {"p.src -g -g", true}};
    for (auto &c : cases) {
        std::remove((dir + "/p.map").c_str());
        Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(exists("p.map"), c.map) << c.args;
        EXPECT_TRUE(exists("p.obj")) << c.args;
    }
    // The map goes beside the object file, whose name the source path gives.
    mkdir((dir + "/d.x").c_str(), 0755);
    spit(dir + "/d.x/q.y.src", hello);
    run("d.x/q.y.src -g");
    EXPECT_TRUE(exists("d.x/q.obj"));
    EXPECT_EQ(slurp(dir + "/d.x/q.map").substr(0, 6), "map 1\n");
}

} // namespace

namespace {

TEST_F(Cli, ConsoleThatCannotBeWrittenFailsTheRun) {
    spit(dir + "/p.src", hello);
    std::string cmd = "cd " + dir + " && " + COMPILE_BIN + " p.src >/dev/full 2>.err";
    int st = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(st), 255);
    EXPECT_FALSE(exists("p.obj"));
    EXPECT_EQ(slurp(dir + "/.err"), "");
    // With -W, standard error says what went wrong.
    st = std::system(("cd " + dir + " && " + COMPILE_BIN + " p.src -W >/dev/full 2>.err").c_str());
    EXPECT_EQ(WEXITSTATUS(st), 255);
    EXPECT_FALSE(exists("p.obj"));
    EXPECT_EQ(slurp(dir + "/.err"),
              "p.src: error: standard output cannot be written: No space left on device\n");
}

} // namespace

namespace {

// The flags: --help and --version alone; -W after the source, alone or among others, in any
// order; a source named like a flag is still a source.
TEST_F(Cli, HelpAndVersionAlone) {
    Result h = run("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("usage: compile SOURCE [-g] [-W]\n", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("  -W "), std::string::npos);
    EXPECT_NE(h.out.find("  --version "), std::string::npos);
    EXPECT_EQ(h.err, "");
    Result v = run("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "compile (stacktools) " STACKTOOLS_VERSION "\n");
    // Not alone, they are a source path like any other.
    Result p = run("--help -W");
    EXPECT_EQ(p.status, 255);
    EXPECT_EQ(p.out, "cannot open : --help\n");
}

TEST_F(Cli, WarningFlagInAnyPlaceAfterTheSource) {
    spit(dir + "/p.src", "main()\n  print(coutn)\n");
    Result plain = run("p.src");
    std::string obj = slurp(dir + "/p.obj");
    ASSERT_EQ(plain.status, 0);
    for (std::string args : {"p.src -W", "p.src -g -W", "p.src -W -g", "p.src x -W y"}) {
        std::remove((dir + "/p.obj").c_str());
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, plain.out) << args;
        EXPECT_EQ(slurp(dir + "/p.obj"), obj) << args;
        EXPECT_NE(r.err.find("p.src:2:9: warning: 'coutn' is read before"), std::string::npos)
            << args << ": " << r.err;
    }
    for (std::string args : {"p.src", "p.src -w", "p.src --W", "p.src -Wall"})
        EXPECT_EQ(run(args).err, "") << args;
    // A source named -W.
    Result r = run("-W");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "cannot open : -W\n");
}

} // namespace

namespace {

// With -W, the errors that stand without a frame once more on standard error, named by the
// file they are about; standard output as without -W.
TEST_F(Cli, UnframedErrorsWithTheirFile) {
    Result missing = run("nosuch.src -W");
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "cannot open : nosuch.src\n");
    EXPECT_EQ(missing.err, "nosuch.src: error: cannot read this file: No such file or directory\n");

    spit(dir + "/long.src", std::string(10001, '\n'));
    Result lng = run("long.src -W");
    EXPECT_EQ(lng.out, "source too long : long.src\n");
    EXPECT_EQ(lng.err, "long.src: error: this file is longer than 10000 bytes, the most a source "
                       "may have\n");

    spit(dir + "/p.src", hello);
    mkdir((dir + "/p.obj").c_str(), 0755);
    Result dirobj = run("p.src -W");
    EXPECT_EQ(dirobj.status, 255);
    EXPECT_EQ(dirobj.out.substr(dirobj.out.size() - 22), "cannot create : p.obj\n");
    EXPECT_EQ(dirobj.err, "p.obj: error: cannot create the object file: Is a directory\n");
}

} // namespace

namespace {

// The diagnostics kept are bounded: past 999, the rest are counted in a last line.
TEST_F(Cli, TooManyDiagnosticsAreCounted) {
    std::string src = "main()\n";
    for (int f = 1; f <= 12; f++) {
        src += "f" + std::to_string(f) + "()\n  print(";
        for (int k = 1; k <= 99; k++)
            src += (k > 1 ? ", a" : "a") + std::to_string(k);
        src += ")\n";
    }
    ASSERT_LT(src.size(), 10000u);
    spit(dir + "/p.src", src);
    Result r = run("p.src -W");
    EXPECT_EQ(r.status, 0);
    size_t headers = 0, pos = 0;
    for (size_t nl; (nl = r.err.find('\n', pos)) != std::string::npos; pos = nl + 1)
        if (r.err.compare(pos, 6, "p.src:") == 0 && r.err[pos + 6] != ' ') headers++;
    EXPECT_EQ(headers, 999u);
    // 12 x 99 reads before any value, one diagnostic each, and main's empty body.
    EXPECT_EQ(r.err.substr(r.err.rfind("p.src: ")), "p.src: 190 more diagnostics not shown\n");
}

} // namespace
