// The assembler and the runner behind the machine's tests.
#include "tests/vm/vmtest.h"

#include "codegen/opcodes.h"
#include "codegen/target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

// Tests reach the machine through this code: short assembly text becomes words, the words become
// an object file, and the stackvm binary runs it through the shell. The output, error text and
// exit status come back as a Result, which is compared with a Case or searched for handler names.
// The steps pass strings and vectors to each other and share no variables; what they have in
// common on disk is the set of files named after the running test.
static std::vector<std::string> items(const std::string &text) {
    std::vector<std::string> out;
    std::string cur;
    // The added ';' ends the last item, so it needs no flush after the loop.
    for (char c : text + ";") {
        if (c == ';' || c == '\n') {
            size_t b = cur.find_first_not_of(" \t"), e = cur.find_last_not_of(" \t");
            if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
            cur.clear();
        } else
            cur += c;
    }
    return out;
}

std::vector<int32_t> assemble(const std::string &text) {
    std::map<std::string, int> label;
    std::vector<std::string> ins;
    for (std::string it : items(text)) {
        size_t colon = it.find(':');
        if (colon != std::string::npos) {
            // The first pass fixes addresses, which start at 1, so a label may be used before it
            // is defined. A label alone in its item adds no word and names the next one.
            label[it.substr(0, colon)] = (int)ins.size() + 1;
            it = it.substr(it.find_first_not_of(" \t", colon + 1) == std::string::npos
                               ? it.size()
                               : it.find_first_not_of(" \t", colon + 1));
        }
        if (!it.empty()) ins.push_back(it);
    }
    std::vector<int32_t> code;
    for (const std::string &it : ins) {
        std::istringstream s(it);
        std::string name, a;
        s >> name >> a;
        // Each item makes exactly one word, so this matches the numbering of the first pass.
        int addr = (int)code.size() + 1;
        if (name == "word") {
            code.push_back((int32_t)std::stol(a));
            continue;
        }
        int op = -1;
        for (int i = 0; i < NOPCODES; i++)
            if (mnemonic[i] && name == mnemonic[i]) op = i;
        if (op < 0) throw std::runtime_error("no such mnemonic: " + name);
        int32_t v = 0;
        if (label.count(a)) {
            bool jump = op == opjmp || op == opjt || op == opjf;
            // With "a: get 1; jmp a", the jump sits at address 2 and a is 1, so its argument is
            // -1.
            v = jump ? label[a] - addr : label[a];
        } else if (!a.empty())
            v = (int32_t)std::stol(a);
        code.push_back(encode(op, v));
    }
    return code;
}

// segment: header, then the words with a line break after every address divisible by 8.
static std::string segment(int first, const std::vector<int32_t> &w) {
    // An empty segment gets a last address one below its first, as in "2000 1999".
    std::string s = std::to_string(first) + " " + std::to_string(first + (int)w.size() - 1) + "\n";
    for (size_t i = 0; i < w.size(); i++) {
        s += std::to_string(w[i]) + " ";
        if ((first + i) % 8 == 0) s += "\n";
    }
    return s + "\n";
}

std::string objfile(const std::vector<int32_t> &code, const std::string &data,
                    const std::vector<std::string> &syms) {
    std::vector<int32_t> bytes(data.begin(), data.end());
    // Where char is signed, a byte such as 0xE9 arrives as -23; the mask makes it 233.
    for (int32_t &b : bytes)
        b &= 255;
    std::string s = std::to_string(OBJ_MAGIC) + "\n" + segment(1, code) + segment(DATA_BASE, bytes);
    s += std::to_string(syms.size()) + "\n";
    for (const std::string &l : syms)
        s += l + "\n";
    return s;
}

std::string prog(const std::string &body, const std::string &data, std::vector<std::string> syms) {
    // This goes in before objfile counts the symbols, so the count includes main.
    syms.insert(syms.begin(), "main 6 3 0 0");
    return objfile(assemble("call 3; sys 13; " + body), data, syms);
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Result runvm(const std::string &name, const std::string &obj, const std::string &args,
             const std::string &input) {
    // Named after the test as well: ctest runs the tests in parallel.
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string base =
        std::string(WORKDIR) + "/" + t->test_suite_name() + "." + t->name() + "." + name;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command starts.
    std::ofstream(base + ".obj", std::ios::binary) << obj;
    std::ofstream(base + ".input", std::ios::binary) << input;
    Result r;
    r.cmd = std::string(STACKVM) + (args.empty() ? "" : " " + args) + " " + base + ".obj <" + base +
            ".input";
    int st = std::system((r.cmd + " >" + base + ".out 2>" + base + ".err").c_str());
    // A run killed by signal 11 gives 139, the number a shell also reports for a killed child.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
}

Result runargs(const std::string &args) {
    std::string cmd = std::string(STACKVM) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    // Reading to the end before pclose keeps the child from blocking on a full pipe.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    int st = pclose(p);
    return {out, "", WEXITSTATUS(st), cmd};
}

void check(const Case &c) {
    Result r = runvm(c.name, c.obj, c.args, c.input);
    SCOPED_TRACE(std::string("case ") + c.name + ", reproduce with: " + r.cmd);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

// The case is a copy, so the added option stays out of the caller's. Both runs use the same file
// names, and the second overwrites the first's.
void bothpaths(Case c) {
    check(c);
    c.args += " --max-steps 1000000";
    check(c);
}

std::string err(const std::string &text, int pc, int proc) {
    return "stackvm: " + text + " at pc " + std::to_string(pc) +
           (proc ? " in process " + std::to_string(proc) : "") + "\n";
}

std::vector<std::string> handlers(const std::string &name, const std::string &obj,
                                  const std::string &args) {
    Result r = runvm(name + "-handlers", obj, args + (args.empty() ? "" : " ") + "--handlers");
    EXPECT_EQ(r.status, 0) << r.cmd << "\n" << r.err;
    // The unused entry 0 makes h.size() the address expected on the next line, so a gap or a
    // repeat in the listing fails the test.
    std::vector<std::string> h(1);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.substr(0, line.find('\t')), std::to_string(h.size())) << r.cmd;
        h.push_back(line.substr(line.rfind('\t') + 1));
    }
    return h;
}
