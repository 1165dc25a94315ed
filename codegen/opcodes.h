// Instruction words of the stack machine: opcode numbers, mnemonics, listing forms and the
// encoding of a word. Shared by the compiler and stackvm; nothing else spells a mnemonic.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <iterator>

// A word holds the opcode in bits 0..7 and a signed 24-bit argument in bits 8..31. (Not
// ARG_MAX: <limits.h> defines that as a macro on some systems.)
constexpr int32_t WORD_ARG_MIN = -8388608;
constexpr int32_t WORD_ARG_MAX = 8388607;

// Opcode numbers. The tables `mnemonic` and `opform` below follow this numbering, one row
// per number from 0 to NOPCODES - 1; every number without a row is undefined.
// clang-format off
enum : int {
    opadd = 1, opsub = 2, opmul = 3, opdiv = 4, opand = 5, opor = 6, opxor = 7, opnot = 8,
    opeq = 9, opne = 10, oplt = 11, ople = 12, opge = 13, opgt = 14,
    opmod = 17, opldx = 18, opstx = 19, opret = 20, oparray = 22,
    opget = 24, opput = 25, opld = 26, opst = 27, opjmp = 28, opjt = 29, opjf = 30,
    oplit = 31, opcall = 32, opinc = 34, opdec = 35, opsys = 36, opfun = 38,
    opcallsym = 39, opref = 42,
};
// clang-format on
constexpr int NOPCODES = 43;

// How the listing shows an instruction.
enum : int {
    fmUNDEF, // "undef"
    fmPLAIN, // mnemonic alone
    fmARG,   // mnemonic.argument
    fmJUMP,  // mnemonic.L(absolute target)
    fmCALL,  // call.(name of the function at the target)
    fmFUN,   // fun.argument, after a ":name" line in the listing
};

// Mnemonics; nullptr where the opcode is undefined. `callsym` never reaches any output: it
// is linked into `call` before the listing, so it has no mnemonic of its own.
inline constexpr const char *mnemonic[] = {
    nullptr, "add",   "sub", "mul", "div", "and",   "or",    "xor",   "not", // 0..8
    "eq",    "ne",    "lt",  "le",  "ge",  "gt",                             // 9..14
    nullptr, nullptr, "mod", "ldx", "stx", "ret",   nullptr, "array",        // 15..22
    nullptr, "get",   "put", "ld",  "st",  "jmp",   "jt",    "jf",    "lit", // 23..31
    "call",  nullptr, "inc", "dec", "sys", nullptr, "fun",   nullptr,        // 32..39
    nullptr, nullptr, "ref",                                                 // 40..42
};
static_assert(std::size(mnemonic) == NOPCODES);

inline constexpr int opform[] = {
    fmUNDEF, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, // 0..8
    fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN, fmPLAIN,                            // 9..14
    fmUNDEF, fmUNDEF, fmPLAIN, fmPLAIN, fmPLAIN, fmARG,   fmUNDEF, fmPLAIN,          // 15..22
    fmUNDEF, fmARG,   fmARG,   fmARG,   fmARG,   fmJUMP,  fmJUMP,  fmJUMP,  fmARG,   // 23..31
    fmCALL,  fmUNDEF, fmARG,   fmARG,   fmARG,   fmUNDEF, fmFUN,   fmUNDEF,          // 32..39
    fmUNDEF, fmUNDEF, fmARG,                                                         // 40..42
};
static_assert(std::size(opform) == NOPCODES);

// The listing's text of each opcode ("undef" where it has none), padded to 8 bytes, and its
// length: an instruction's name is then one copy of a word. A mnemonic of more than 8
// characters would not compile here.
inline constexpr auto mnemonicpad = [] {
    std::array<std::array<char, 8>, NOPCODES> t{};
    for (int op = 0; op < NOPCODES; op++) {
        const char *m = opform[op] == fmUNDEF ? "undef" : mnemonic[op];
        for (int i = 0; m[i]; i++)
            t[op][i] = m[i];
    }
    return t;
}();
inline constexpr auto mnemoniclen = [] {
    std::array<unsigned char, NOPCODES> n{};
    for (int op = 0; op < NOPCODES; op++)
        while (n[op] < 8 && mnemonicpad[op][n[op]])
            n[op]++;
    return n;
}();

// encode: the word for an opcode and an argument already known to fit 24 bits.
inline int32_t encode(int op, int32_t arg) {
    return (int32_t)(((uint32_t)arg << 8) | (uint32_t)(op & 255));
}
inline int wordop(int32_t word) { return word & 255; }
inline int32_t wordarg(int32_t word) { return word >> 8; } // arithmetic: keeps the sign

inline int formof(int op) { return op >= 0 && op < NOPCODES ? opform[op] : fmUNDEF; }

// Instruction text is built by hand rather than with a format string: the listing is most
// of the compiler's output, and the machine's trace builds one per instruction. The writers
// below put text at o, which has room for it, and return the end.

// puttext: the text s without its NUL.
inline char *puttext(char *o, const char *s) {
    while (*s)
        *o++ = *s++;
    return o;
}

// putlit: a string literal without its NUL, copied whole: its length is known here.
template <size_t N> inline char *putlit(char *o, const char (&s)[N]) {
    memcpy(o, s, N - 1);
    return o + N - 1;
}

// putdec: v in decimal, with a '-' when negative: at most 11 bytes. The digits go two at a
// time from the last one back, once the length is known.
inline char *putdec(char *o, int32_t v) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    if (v < 0) *o++ = '-';
    // Most numbers are addresses, offsets and small constants of one to four digits.
    if (u < 10) {
        *o = (char)('0' + u);
        return o + 1;
    }
    int n = u < 100          ? 2
            : u < 1000       ? 3
            : u < 10000      ? 4
            : u < 100000     ? 5
            : u < 1000000    ? 6
            : u < 10000000   ? 7
            : u < 100000000  ? 8
            : u < 1000000000 ? 9
                             : 10;
    char *end = o + n;
    char *p = end;
    for (; u >= 100; u /= 100) {
        p -= 2;
        p[0] = pairs[2 * (u % 100)];
        p[1] = pairs[2 * (u % 100) + 1];
    }
    if (u >= 10) {
        p[-2] = pairs[2 * u];
        p[-1] = pairs[2 * u + 1];
    } else {
        p[-1] = (char)('0' + u);
    }
    return end;
}

// putinstr: the instruction at code address addr as the listing shows it, without the four
// leading blanks: "add", "lit.3", "jmp.L13", "call.count", "fun.2", "undef". name is the
// callee's name for a call (ignored otherwise); o needs room for 24 bytes and the name.
inline char *putinstr(char *o, int32_t addr, int32_t word, const char *name) {
    int op = wordop(word);
    int32_t arg = wordarg(word);
    int form = formof(op);
    int k = form == fmUNDEF ? 0 : op; // opcode 0 is undefined
    memcpy(o, mnemonicpad[k].data(), 8);
    o += mnemoniclen[k];
    switch (form) {
    case fmARG:
    case fmFUN: *o++ = '.'; return putdec(o, arg);
    case fmJUMP:
        // A code address and a 24-bit distance: the target fits 32 bits.
        o = putlit(o, ".L");
        return putdec(o, (int32_t)((int64_t)addr + arg));
    case fmCALL: *o++ = '.'; return puttext(o, name);
    default: return o;
    }
}

// instrtext: putinstr into buf of n bytes, NUL-terminated and cut to fit, for callers whose
// names may be of any length. Like snprintf, it returns the length of the whole text.
inline int instrtext(char *buf, size_t n, int32_t addr, int32_t word, const char *name) {
    char head[32]; // all but the name, which comes last
    size_t len = (size_t)(putinstr(head, addr, word, "") - head);
    size_t namelen = formof(wordop(word)) == fmCALL ? strlen(name) : 0;
    for (size_t i = 0; i < len + namelen; i++)
        if (i + 1 < n) buf[i] = i < len ? head[i] : name[i - len];
    if (n > 0) buf[len + namelen < n ? len + namelen : n - 1] = 0;
    return (int)(len + namelen);
}
