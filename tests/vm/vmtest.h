// Helpers shared by the machine's tests: a small assembler for object files, a runner that
// starts the stackvm binary on one and collects its output, errors and exit status, the
// expected error line, and the handler that the machine runs a word with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// assemble: words from "mnemonic [arg]" items separated by ';' or newlines. "word N" is
// the raw word N; "name:" labels the next word, and a label as the argument of jmp, jt or
// jf is the distance to it, of any other instruction its address.
std::vector<int32_t> assemble(const std::string &text);

// objfile: an object file in the compiler's layout: code from address 1, data bytes from
// 2000, then the symbol lines (count prepended).
std::string objfile(const std::vector<int32_t> &code, const std::string &data,
                    const std::vector<std::string> &syms);

// prog: the startup words `call` 3 and `sys` 13, then body from address 3; main at 3.
std::string prog(const std::string &body, const std::string &data = "",
                 std::vector<std::string> syms = {});

struct Result {
    std::string out, err;
    int status;
    std::string cmd; // the shell command that reproduces the run
};

// runvm: write obj and input under the test work directory as SUITE.TEST.NAME.obj and
// .input and run `stackvm ARGS SUITE.TEST.NAME.obj <SUITE.TEST.NAME.input`.
Result runvm(const std::string &name, const std::string &obj, const std::string &args = "",
             const std::string &input = "");

// runargs: stackvm with raw arguments and no object file written for it; standard output
// and error together, and the exit status.
Result runargs(const std::string &args);

// Expected outcome of one run.
struct Case {
    const char *name;
    std::string obj;
    std::string args, input;
    std::string out, err;
    int status;
};

// check: run the case and compare all three results, naming the command on failure.
void check(const Case &c);

// bothpaths: check the case as it is (the fast path, unless it starts processes) and under a
// step limit far past its end (the checked path, one word at a time).
void bothpaths(Case c);

// err: stackvm's error line for a run-time error at pc, in process proc when not 0.
std::string err(const std::string &text, int pc, int proc = 0);

// slurp: the whole file at path, "" when it cannot be read.
std::string slurp(const std::string &path);

// handlers: the handler that `stackvm ARGS --handlers` names for each code address, index 0
// unused: "get", "fused get lit lt jt", ...
std::vector<std::string> handlers(const std::string &name, const std::string &obj,
                                  const std::string &args = "");
