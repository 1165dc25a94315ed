// floor: the least a compiler run can do, for the benchmark: read the source file and write
// an output file of a given size. `floor SOURCE OUTPUT BYTES`
#include <cstdio>
#include <cstdlib>

static char buf[1 << 20];

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    FILE *in = fopen(argv[1], "rb");
    if (!in) return 1;
    setvbuf(in, nullptr, _IONBF, 0);
    size_t n = fread(buf, 1, sizeof buf, in);
    fclose(in);
    long size = atol(argv[3]);
    FILE *out = fopen(argv[2], "wb");
    if (!out) return 1;
    setvbuf(out, nullptr, _IONBF, 0);
    // The input itself, again and again, in as few writes as it takes: no per-byte work and
    // no page of memory beyond the input's, so nothing is counted that a compiler must not
    // also pay.
    if (n == 0) {
        buf[0] = ' ';
        n = 1;
    }
    for (long left = size; left > 0;) {
        size_t k = left < (long)n ? (size_t)left : n;
        if (fwrite(buf, 1, k, out) != k) return 1;
        left -= (long)k;
    }
    return fclose(out) == 0 ? 0 : 1;
}
