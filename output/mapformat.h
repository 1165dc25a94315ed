// The map of source positions as compile writes it and every reader reads it (stackvm, the
// page's sourcemap.js): its version, the hash by which it names its object file (FNV-1a, 64
// bits, over all of the file's bytes) and the limits a reader holds a map to.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MAP_VERSION = 1;
constexpr uint64_t MAPHASH_START = 14695981039346656037ull; // FNV-1a's offset basis

// maphash: h with the n bytes at s folded in.
inline uint64_t maphash(uint64_t h, const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        h = (h ^ (unsigned char)s[i]) * 1099511628211ull;
    return h;
}

// MAPLIMITS(X): the limits of a map (docs/machine.md), each what compile can write at most,
// so that a reader refuses anything else after reading no more than it may hold. The page's
// copy is written into web/src/hostapi.js.
//   MAPLIM_SOURCE      the longest source compile reads, in bytes: the src records' text
//                      and line breaks come to at most one byte more
//   MAPLIM_LINE        the longest record, a src record of a whole source, no line break
//   MAPLIM_FIELD       the largest number of a field (nine digits: none can overflow)
//   MAPLIM_LOCALS      local records in all: each local is a name of its own in the source
//   MAPLIM_FIXED       bytes for the map, object, file and end records (a path of 4096)
//   MAPLIM_PER_SOURCE  bytes per byte of source: 5 for src records, 41 for local records
//   MAPLIM_PER_WORD    bytes per code word: its word record (65) and a fun record (76)
// The whole map is at most mapbytes(N) bytes, N the object file's last code address.
#define MAPLIMITS(X)                                                                               \
    X(MAPLIM_SOURCE, 10000)                                                                        \
    X(MAPLIM_LINE, 10004)                                                                          \
    X(MAPLIM_FIELD, 999999999)                                                                     \
    X(MAPLIM_LOCALS, 5000)                                                                         \
    X(MAPLIM_FIXED, 8192)                                                                          \
    X(MAPLIM_PER_SOURCE, 50)                                                                       \
    X(MAPLIM_PER_WORD, 160)

enum : int {
#define MAPLIMIT(name, n) name = n,
    MAPLIMITS(MAPLIMIT)
#undef MAPLIMIT
};

inline int64_t mapbytes(int64_t ncode) {
    return MAPLIM_FIXED + (int64_t)MAPLIM_PER_SOURCE * MAPLIM_SOURCE +
           (int64_t)MAPLIM_PER_WORD * ncode;
}
