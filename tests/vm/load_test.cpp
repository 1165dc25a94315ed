// Load errors: every malformed object file is refused with the line of the offending token
// (the last line at an unexpected end) and exit status 2; memory that cannot hold the
// program is refused before it runs.
#include "tests/vm/vmtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

const std::string code = "1 4\n800 3364 294 276 \n"; // call 3, sys 13, fun 1, ret 1
const std::string data = "2000 1999\n\n";
// A count, then one symbol a line: name, type, address, size and a last number. Address 3 is the
// target of the call in code.
const std::string syms = "1\nmain 6 3 0 0\n";
const std::string magic = "5678920\n";

// The path spells out the suite and test name, so this fits only Load.MalformedFiles and must
// follow if that test is renamed.
std::string lerr(const char *name, int line, const std::string &text) {
    return "stackvm: " + std::string(WORKDIR) + "/Load.MalformedFiles." + name + ".obj: line " +
           std::to_string(line) + ": " + text + "\n";
}

struct Bad {
    const char *name;
    std::string obj;
    // Counted from 1 over the whole file. A final newline opens no further line:
    // end-after-blank-lines has three lines of text and two blank ones, so its end is reported at
    // 5.
    int line;
    // What follows the line number. A long token is cut: of the 23 digits in long-token the
    // message keeps 17 and adds three dots.
    std::string text;
};

TEST(Load, MalformedFiles) {
    const std::string notobj = "not an object file: line 1 must be the magic number 5678920";
    // Bounds are checked before the words they announce: code-huge has no words at all, yet the
    // length is what gets reported. In int-min the lowest 32-bit number passes as a code word and
    // is refused only as a data end, which shows that it was read whole.
    const Bad cases[] = {
        {"empty", "", 1, notobj},
        {"wrong-magic", "5678921\n" + code + data + syms, 1, notobj},
        {"magic-on-line-2", "\n" + magic + code + data + syms, 2, notobj},
        {"blank-lines-only", "\n \n\t\n", 3, notobj},
        {"code-first", magic + "2 4\n800 3364 294 276\n" + data + syms, 2,
         "code segment must start at address 1, not 2"},
        {"code-short", magic + "1 1\n800\n" + data + syms, 2,
         "code segment must end at address 2 or above, not 1"},
        {"code-huge", magic + "1 1048577\n", 2,
         "code segment too long: 1048577 words (the limit is 1048576)"},
        {"not-a-number", magic + "1 4\n800 x3364 294 276\n" + data + syms, 3,
         "expected a number, found 'x3364'"},
        {"plus-sign", magic + "1 4\n800 +3364 294 276\n" + data + syms, 3,
         "expected a number, found '+3364'"},
        {"lone-minus", magic + "1 4\n800 3364\n294 -\n" + data + syms, 4,
         "expected a number, found '-'"},
        {"too-big", magic + "1 4\n800 3364 2147483648 276\n" + data + syms, 3,
         "number out of 32-bit range: 2147483648"},
        {"too-small", magic + "1 4\n800 3364 -2147483649 276\n" + data + syms, 3,
         "number out of 32-bit range: -2147483649"},
        // Ten times INT_MIN: the digits past the range must still count.
        {"too-small-long", magic + "1 4\n800 3364 -21474836480 276\n" + data + syms, 3,
         "number out of 32-bit range: -21474836480"},
        {"int-min", magic + "1 4\n800 3364 294 -2147483648\n2000 -2147483648\n" + syms, 4,
         "data segment must end at address 1999 or above, not -2147483648"},
        {"end-in-code", magic + "1 5\n800 3364\n294 276\n", 4, "unexpected end of file"},
        {"end-no-newline", magic + "1 5\n800 3364 294 276", 3, "unexpected end of file"},
        {"end-after-blank-lines", magic + "1 5\n800 3364 294 276\n\n\n", 5,
         "unexpected end of file"},
        {"data-first", magic + code + "1999 1999\n" + syms, 4,
         "data segment must start at address 2000, not 1999"},
        {"data-last", magic + code + "2000 1998\n" + syms, 4,
         "data segment must end at address 1999 or above, not 1998"},
        {"data-256", magic + code + "2000 2002\n104\n256 0\n" + syms, 6,
         "data word out of range 0..255: 256"},
        {"data-negative", magic + code + "2000 2000\n-1\n" + syms, 5,
         "data word out of range 0..255: -1"},
        {"end-in-data", magic + code + "2000 2002\n104 105\n", 5, "unexpected end of file"},
        {"no-symbols", magic + code + data + "0\n", 6, "symbol count must be at least 1, not 0"},
        {"no-count", magic + code + data, 5, "unexpected end of file"},
        {"symbol-type", magic + code + data + "2\nmain 6 3 0 0\nx 7 1000 1 0\n", 8,
         "symbol type must be 3, 4 or 6, not 7"},
        {"array-address", magic + code + data + "2\nmain 6 3 0 0\na 3 -1 2 0\n", 8,
         "negative address -1 for a"},
        {"array-size", magic + code + data + "2\nmain 6 3 0 0\na 3 1000 -2 0\n", 8,
         "negative size -2 for a"},
        {"scalar-address", magic + code + data + "2\nmain 6 3 0 0\ng 4 -5 1 0\n", 8,
         "negative address -5 for g"},
        {"symbol-short", magic + code + data + "1\nmain 6 3 0\n", 7, "unexpected end of file"},
        {"symbol-missing", magic + code + data + "2\nmain 6 3 0 0\n", 7, "unexpected end of file"},
        {"trailing", magic + code + data + syms + "\nextra\n", 9,
         "unexpected 'extra' after the symbol table"},
        {"long-token", magic + "1 4\n800 3364 294 12345678901234567890123\n" + data + syms, 3,
         "number out of 32-bit range: 12345678901234567..."},
    };
    // Standard output is expected to be empty, as nothing of a refused program runs.
    for (const Bad &c : cases)
        check({c.name, c.obj, "", "", "", lerr(c.name, c.line, c.text), 2});
}

// Line breaks inside a segment are free, white space may follow the symbols, and a
// function symbol may carry any number.
TEST(Load, LenientLayout) {
    // The two programs that print have six code words; 512031 is 2000 * 256 + 31, so its argument
    // is the address of the data word 104, the letter h. Only the magic number keeps a line to
    // itself. In function-refs the negative numbers pass because the type is 6; types 3 and 4 are
    // refused for them above.
    const Case cases[] = {
        {"one-line", magic + "1 6 800 3364 294 512031 1572 276\n2000 2001 104 0 1 main 6 3 0 0 \n",
         "", "", "h", "", 0},
        {"odd-breaks",
         magic + "1\n6\n800\n\n3364 294\n512031 1572 276 2000 2001\n104\n0 1\n"
                 "main 6 3 0 0\n\n  \t\n",
         "", "", "h", "", 0},
        {"function-refs", magic + code + data + "2\nmain 6 3 0 0\nf 6 -5 -7 -1\n", "", "", "", "",
         0},
        {"crlf", "5678920\r\n1 4\r\n800 3364 294 276\r\n2000 1999\r\n\r\n1\r\nmain 6 3 0 0\r\n", "",
         "", "", "", 0},
    };
    for (const Case &c : cases)
        check(c);
}

// The first stack word must fit: with the data segment at 2000..2004 the stack starts at
// 2005, above arrays at 2005 onward, above globals wherever they are.
TEST(Load, MemoryTooSmall) {
    // Memory of N words has addresses 0 to N - 1. With no data the first stack word is 2000, so
    // 2001 words are the least that fit.
    const std::string tiny = magic + code + data + syms;
    // Data ends at 2004 and the stack starts at 2005, so 2006 words are needed; 2002 cuts into the
    // data itself.
    const std::string strings = magic + code + "2000 2004\n104 \n105 0 104 0 \n" + syms;
    // The size counts here, not the address 1000: 100 words from 2000 put the stack at 2100, so
    // 2101 are needed, and 2050 ends inside the array.
    const std::string array = magic + code + data + "2\nmain 6 3 0 0\na 3 1000 100 0\n";
    // A global at 3999 pushes the stack up to 4000 although the data segment is empty, so 4001
    // words are needed.
    const std::string scalar = magic + code + data + "2\nmain 6 3 0 0\ng 4 3999 1 0\n";
    // Each pair sits on both sides of the bound, one word apart, so an off-by-one in the size
    // check fails one of the two.
    const Case cases[] = {
        {"tiny-fits", tiny, "--memory 2001", "", "", "", 0},
        {"tiny", tiny, "--memory 2000", "", "", "stackvm: memory too small: 2000 words\n", 2},
        {"strings-fit", strings, "--memory 2006", "", "", "", 0},
        {"strings", strings, "--memory 2005", "", "", "stackvm: memory too small: 2005 words\n", 2},
        {"strings-cut", strings, "--memory 2002", "", "", "stackvm: memory too small: 2002 words\n",
         2},
        {"array-fits", array, "--memory 2101", "", "", "", 0},
        {"array", array, "--memory 2100", "", "", "stackvm: memory too small: 2100 words\n", 2},
        {"array-cut", array, "--memory 2050", "", "", "stackvm: memory too small: 2050 words\n", 2},
        {"scalar-fits", scalar, "--memory 4001", "", "", "", 0},
        {"scalar", scalar, "--memory 4000", "", "", "stackvm: memory too small: 4000 words\n", 2},
    };
    for (const Case &c : cases)
        check(c);
}

// Calls runargs directly with a path to which no object file is written. The error message is
// compared through r.out, and the status is 2 as for a malformed file.
TEST(Load, MissingFile) {
    std::string path = std::string(WORKDIR) + "/no-such-file.obj";
    Result r = runargs(path);
    SCOPED_TRACE("reproduce with: " + r.cmd);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "stackvm: cannot open " + path + "\n");
}

} // namespace
