// floor: the least a compiler run can do, for the benchmark: read the source file and write
// an output file of a given size. `floor SOURCE OUTPUT BYTES`
#include <cstdio>
#include <cstdlib>

static char buf[1 << 20];

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    FILE *in = fopen(argv[1], "rb");
    if (!in) return 1;
    size_t n = fread(buf, 1, sizeof buf, in);
    fclose(in);
    long size = atol(argv[3]);
    FILE *out = fopen(argv[2], "wb");
    if (!out) return 1;
    // Something of the input in every byte written, so that nothing is skipped.
    for (long i = 0; i < size; i++)
        fputc(n ? buf[i % n] : ' ', out);
    return fclose(out) == 0 ? 0 : 1;
}
