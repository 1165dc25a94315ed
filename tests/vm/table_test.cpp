// docs/machine.md's table of instruction words against the instruction table that the
// compiler and the machine are built from (codegen/instructions.def): row for row, so that
// the reference cannot drift from the code.
#include "codegen/opcodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How the reference shows each listing form, N the argument, T the target, NAME the callee.
std::string listing(int op) {
    std::string m = mnemonic[op];
    switch (opform[op]) {
    case fmPLAIN: return "`" + m + "`";
    case fmARG:
    case fmFUN: return "`" + m + ".N`";
    case fmJUMP: return "`" + m + ".LT`";
    case fmCALL: return "`" + m + ".NAME`";
    default: return "?";
    }
}

std::string effect(int n) { return n == VARIES ? "varies" : std::to_string(n); }

// expected: the table as the reference must have it, one line per element.
std::vector<std::string> expected() {
    std::vector<std::string> t = {
        "| Opcode | Mnemonic | Listing | Argument | Pops | Pushes | Meaning |",
        "|---|---|---|---|---|---|---|"};
    for (int op = 0; op < NOPCODES; op++)
        if (opruns[op])
            t.push_back("| " + std::to_string(op) + " | " + mnemonic[op] + " | " + listing(op) +
                        " | " + opargument[op] + " | " + effect(oppops[op]) + " | " +
                        effect(oppushes[op]) + " | " + opmeaning[op] + " |");
    return t;
}

TEST(InstructionTable, ReferenceHasEveryRow) {
    std::ifstream f(MACHINE_MD);
    ASSERT_TRUE(f) << "cannot read " << MACHINE_MD;
    std::vector<std::string> want = expected(), got;
    std::string line;
    bool in = false;
    while (std::getline(f, line)) {
        if (line == want[0]) in = true;
        if (in && line.rfind("|", 0) != 0) break;
        if (in) got.push_back(line);
    }
    std::string table;
    for (const std::string &l : want)
        table += l + "\n";
    ASSERT_TRUE(in) << MACHINE_MD << " has no table of instruction words; it should be:\n" << table;
    for (size_t i = 0; i < want.size() || i < got.size(); i++)
        ASSERT_EQ(i < got.size() ? got[i] : "(no row)", i < want.size() ? want[i] : "(no row)")
            << "row " << i + 1 << " of the table in " << MACHINE_MD << "; the whole table:\n"
            << table;
}

// A row's listing form and its argument agree: only an instruction without argument is
// listed by its mnemonic alone.
TEST(InstructionTable, FormsAgreeWithArguments) {
    for (int op = 0; op < NOPCODES; op++)
        if (opruns[op]) {
            SCOPED_TRACE(mnemonic[op]);
            EXPECT_NE(opform[op], fmUNDEF);
            EXPECT_EQ(opform[op] == fmPLAIN, std::string(opargument[op]) == "none");
        }
}

} // namespace
