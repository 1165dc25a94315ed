// Instruction words of the stack machine: opcode numbers, mnemonics, listing forms and the
// encoding of a word. Shared by the compiler and stackvm; nothing else spells a mnemonic.
#pragma once

#include <cstdint>
#include <cstddef>
#include <iterator>

// A word holds the opcode in bits 0..7 and a signed 24-bit argument in bits 8..31.
constexpr int32_t ARG_MIN = -8388608;
constexpr int32_t ARG_MAX = 8388607;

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

// encode: the word for an opcode and an argument already known to fit 24 bits.
inline int32_t encode(int op, int32_t arg) {
    return (int32_t)(((uint32_t)arg << 8) | (uint32_t)(op & 255));
}
inline int wordop(int32_t word) { return word & 255; }
inline int32_t wordarg(int32_t word) { return word >> 8; } // arithmetic: keeps the sign

inline int formof(int op) { return op >= 0 && op < NOPCODES ? opform[op] : fmUNDEF; }

// Text is built by hand rather than with a format string: the listing is most of the
// compiler's output, and the machine's trace calls this once per instruction. Each helper
// appends at *len, writing only what fits below n - 1, and counts the whole length.
inline void textstr(char *buf, size_t n, size_t *len, const char *s) {
    size_t l = *len;
    for (; *s; s++, l++)
        if (l + 1 < n) buf[l] = *s;
    *len = l;
}
inline void textdec(char *buf, size_t n, size_t *len, int64_t v) {
    char digits[24];
    char *p = digits + sizeof digits;
    *--p = 0;
    uint64_t u = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    do
        *--p = (char)('0' + u % 10);
    while ((u /= 10) != 0);
    if (v < 0) *--p = '-';
    textstr(buf, n, len, p);
}

// instrtext: the instruction at code address addr as the listing shows it, without the
// four leading blanks: "add", "lit.3", "jmp.L13", "call.count", "fun.2", "undef".
// name is the callee's name for a call (ignored otherwise). Like snprintf, it writes at most
// n bytes with the NUL and returns the length of the whole text.
inline int instrtext(char *buf, size_t n, int32_t addr, int32_t word, const char *name) {
    int op = wordop(word);
    int32_t arg = wordarg(word);
    int form = formof(op);
    size_t len = 0;
    textstr(buf, n, &len, form == fmUNDEF ? "undef" : mnemonic[op]);
    switch (form) {
    case fmARG:
    case fmFUN:
        textstr(buf, n, &len, ".");
        textdec(buf, n, &len, arg);
        break;
    case fmJUMP:
        textstr(buf, n, &len, ".L");
        textdec(buf, n, &len, (int64_t)addr + arg);
        break;
    case fmCALL:
        textstr(buf, n, &len, ".");
        textstr(buf, n, &len, name);
        break;
    }
    if (n > 0) buf[len < n ? len : n - 1] = 0;
    return (int)len;
}
