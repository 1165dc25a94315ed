// Instruction words of the stack machine: opcode numbers, mnemonics, listing forms and stack
// effects, made from the instruction table (codegen/instructions.def), and the encoding of a
// word. Shared by the compiler and stackvm; nothing but the table spells a mnemonic.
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

// How the listing shows an instruction.
enum : int {
    fmUNDEF, // "undef"
    fmPLAIN, // mnemonic alone
    fmARG,   // mnemonic.argument
    fmJUMP,  // mnemonic.L(absolute target)
    fmCALL,  // call.(name of the function at the target)
    fmFUN,   // fun.argument, after a ":name" line in the listing
};

// A stack effect that the argument or the service decides (fun, ret, sys).
constexpr int VARIES = -1;

// What an instruction's argument is, for the code that checks and translates words.
enum argkind : int {
    akNONE,    // no argument
    akLOCAL,   // a frame offset o naming the local at fp - o (the compiler writes the local's
               // number and fixes it up at the function's end)
    akFRAME,   // ret's frame size n: sp becomes fp - n
    akWORDS,   // fun's k: it pushes k - 1 words
    akDATA,    // a data address
    akJUMP,    // a distance to a code address
    akCODE,    // a code address
    akVALUE,   // a value
    akSERVICE, // a service number
};

// An instruction's flags (a bit set).
enum : int {
    fREADS = 1,  // reads data memory
    fWRITES = 2, // writes data memory
    fENDS = 4,   // control does not go on to the next word (jmp, call, ret)
    fBRANCH = 8, // control goes on to the next word or to a target (jt, jf)
    fFAILS = 16, // a check of its own, beyond the stack's, can fail at run time
};

// Opcode numbers (opadd, opget, ...), from the instruction table. A switch over an opcode
// names the type and has no default, so that a new instruction fails the build there.
enum opcode : int {
#define INSTR(name, code, ...) op##name = code,
#define NOTRUN(name, code, ...) op##name = code,
#include "codegen/instructions.def"
};

// NOPCODES: one above the highest opcode. The tables below have a row per number from 0 to
// NOPCODES - 1; a number without an instruction is undefined (fmUNDEF, no mnemonic).
constexpr int NOPCODES = [] {
    int n = 0;
#define INSTR(name, code, ...) n = code + 1 > n ? code + 1 : n;
#define NOTRUN(name, code, ...) n = code + 1 > n ? code + 1 : n;
#include "codegen/instructions.def"
    return n;
}();

// Every opcode once, each below 256 (an opcode is 8 bits of the word).
static_assert([] {
    bool seen[256] = {};
    bool ok = true;
#define INSTR(name, code, ...) ok = ok && code > 0 && code < 256 && !seen[code], seen[code] = true;
#define NOTRUN(name, code, ...) ok = ok && code > 0 && code < 256 && !seen[code], seen[code] = true;
#include "codegen/instructions.def"
    return ok;
}());

// The listing form of each opcode.
inline constexpr auto opform = [] {
    std::array<int, NOPCODES> t{};
#define INSTR(name, code, form, ...) t[code] = form;
#define NOTRUN(name, code, form, ...) t[code] = form;
#include "codegen/instructions.def"
    return t;
}();

// Mnemonics; nullptr where the opcode is undefined (callsym, which is linked into call
// before any output, has none either).
inline constexpr auto mnemonic = [] {
    std::array<const char *, NOPCODES> t{};
#define INSTR(name, code, ...) t[code] = #name;
#define NOTRUN(name, code, form, ...) t[code] = form == fmUNDEF ? nullptr : #name;
#include "codegen/instructions.def"
    return t;
}();

// Whether the machine runs the opcode: an instruction of the table, not a NOTRUN word.
inline constexpr auto opruns = [] {
    std::array<bool, NOPCODES> t{};
#define INSTR(name, code, ...) t[code] = true;
#include "codegen/instructions.def"
    return t;
}();

// Stack effects: the words an instruction pops and then pushes, VARIES where its argument
// or service decides; 0 for words the machine does not run.
inline constexpr auto oppops = [] {
    std::array<int, NOPCODES> t{};
#define INSTR(name, code, form, pops, ...) t[code] = pops;
#include "codegen/instructions.def"
    return t;
}();
inline constexpr auto oppushes = [] {
    std::array<int, NOPCODES> t{};
#define INSTR(name, code, form, pops, pushes, ...) t[code] = pushes;
#include "codegen/instructions.def"
    return t;
}();

// The argument's kind and the flags of each opcode; akNONE and 0 for words the machine does
// not run.
inline constexpr auto opkind = [] {
    std::array<argkind, NOPCODES> t{};
#define INSTR(name, code, form, pops, pushes, kind, ...) t[code] = kind;
#include "codegen/instructions.def"
    return t;
}();
inline constexpr auto opflags = [] {
    std::array<int, NOPCODES> t{};
#define INSTR(name, code, form, pops, pushes, kind, flags, ...) t[code] = flags;
#include "codegen/instructions.def"
    return t;
}();

// reachesframe: whether the word reaches the frame at fp - o with its argument o: a local it
// reads or writes, or a ret's new sp. The load and the translators prove 1 <= o <= stackbase
// for such a word before they run it unchecked.
constexpr bool reachesframe(int op) {
    return op >= 0 && op < NOPCODES &&
           ((opkind[op] == akLOCAL && (opflags[op] & (fREADS | fWRITES))) || opkind[op] == akFRAME);
}

// optarget: the code address that the word at addr with argument arg goes to, for an akJUMP
// or akCODE word.
constexpr int64_t optarget(int op, int32_t addr, int32_t arg) {
    return (op >= 0 && op < NOPCODES && opkind[op] == akCODE ? 0 : addr) + (int64_t)arg;
}

// What an instruction's argument is and what it does, as the reference tells a learner;
// nullptr for words the machine does not run.
inline constexpr auto opargument = [] {
    std::array<const char *, NOPCODES> t{};
#define INSTR(name, code, form, pops, pushes, kind, flags, argument, meaning) t[code] = argument;
#include "codegen/instructions.def"
    return t;
}();
inline constexpr auto opmeaning = [] {
    std::array<const char *, NOPCODES> t{};
#define INSTR(name, code, form, pops, pushes, kind, flags, argument, meaning) t[code] = meaning;
#include "codegen/instructions.def"
    return t;
}();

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
