// The map of source positions as compile writes it and stackvm reads it: its version and
// the hash by which it names its object file (FNV-1a, 64 bits, over all of the file's bytes).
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
