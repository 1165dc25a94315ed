// The numbers that the compiler and the machine both know beyond the instruction words: the
// object file's magic number, where the data segment starts, the symbol types of the object
// file, and the services of `sys`.
#pragma once

#include <cstdint>

constexpr int32_t OBJ_MAGIC = 5678920; // line 1 of every object file
constexpr int DATA_BASE = 2000;        // first address of the data segment (string literals)

// Symbol types of the object file's symbol lines.
enum : int { symARRAY = 3, symVAR = 4, symFUN = 6 };

// SERVICES(X): X(name, k, pops, pushes, meaning) for each service of `sys` k: the words it
// takes off the stack and puts on, and what it does.
#define SERVICES(X)                                                                                \
    X(svcPRINTNUM, 1, 1, 0, "print a number in decimal")                                           \
    X(svcPRINTCHAR, 2, 1, 0, "print the character of a number's low 8 bits")                       \
    X(svcREADNUM, 3, 0, 1, "read a number")                                                        \
    X(svcREADBYTE, 4, 0, 1, "read a byte, -1 at the end of the input")                             \
    X(svcPRINTSTR, 6, 1, 0, "print the string at an address")                                      \
    X(svcEND, 13, 0, 0, "end the running process")                                                 \
    X(svcSTART, 14, 1, 0, "start a process at a code address")                                     \
    X(svcYIELD, 15, 0, 0, "end the running process's turn")                                        \
    X(svcSELF, 16, 0, 1, "the running process's number")

enum : int {
#define SERVICENUMBER(name, k, ...) name = k,
    SERVICES(SERVICENUMBER)
#undef SERVICENUMBER
};

// svcpops, svcpushes: the stack effect of service k, 0 for a number that is no service.
constexpr int svcpops(int k) {
#define SERVICEPOPS(name, n, pops, ...)                                                            \
    if (k == n) return pops;
    SERVICES(SERVICEPOPS)
#undef SERVICEPOPS
    return 0;
}
constexpr int svcpushes(int k) {
#define SERVICEPUSHES(name, n, pops, pushes, ...)                                                  \
    if (k == n) return pushes;
    SERVICES(SERVICEPUSHES)
#undef SERVICEPUSHES
    return 0;
}
