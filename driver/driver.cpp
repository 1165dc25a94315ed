// The pass sequence: read, parse, dump the trees, generate and link, list, write.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen.h"
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "output/output.h"
#include "parser/parser.h"
#include "store/store.h"
#include "warn/hooks.h"

// An argument can be no longer than the kernel passes (128 KiB), so this buffer takes the
// object file name of any path.
constexpr int OBJNAME_SIZE = 131072 + 8;
static char objname[OBJNAME_SIZE];
int positions;

// copyto: the bytes from..to at o, as far as they fit before last; the new end.
static char *copyto(char *o, const char *last, const char *from, const char *to) {
    while (from < to && o < last)
        *o++ = *from++;
    return o;
}

// The base name is the first '.'-delimited part of the last path component, leading dots
// skipped, or that whole component when it has none: dir.d/x.src -> dir.d/x.obj,
// ./x.src -> ./x.obj, a.b.c -> a.obj, ... -> ....obj, "" -> .obj.
void objectname(const char *path, char *buf, int n) {
    const char *slash = strrchr(path, '/');
    const char *comp = slash ? slash + 1 : path;
    const char *start = comp;
    while (*start == '.')
        start++;
    const char *end = start;
    while (*end && *end != '.')
        end++;
    if (start == end) {
        start = comp;
        end = comp + strlen(comp);
    }
    // Directory, base name and ".obj", cut to fit as a formatted print would cut it.
    static const char ext[] = ".obj";
    const char *last = buf + n - 1;
    char *o = copyto(buf, last, path, comp);
    o = copyto(o, last, start, end);
    o = copyto(o, last, ext, ext + 4);
    *o = 0;
}

int warnflag;
const char *sourcepath = "";
static int wantmap; // -g

static const char helptext[] =
    "usage: compile SOURCE [-g] [-W]\n"
    "       compile --help | --version\n"
    "Translates SOURCE into an object file for stackvm, named after SOURCE's base name\n"
    "with .obj, and prints the function names, the trees and the code listing on standard\n"
    "output. Exit status 0, or 255 after an error line.\n"
    "  -g         also write NAME.map, the source positions of the code, beside NAME.obj\n"
    "  -W         warnings about likely mistakes, and the place of an error, on standard\n"
    "             error\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "Standard output, the exit status and the object file are the same with -g and -W.\n";

// The source is always the first argument, so that a source named like a flag still
// compiles; the flags come after it, and every further argument that is none is ignored.
// --help and --version are answered only alone. -g asks for the map of source positions,
// -W for diagnostics, which are placed by the same positions.
static void readflags(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(helptext, stdout);
        exit(0);
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs("compile (stacktools) " STACKTOOLS_VERSION "\n", stdout);
        exit(0);
    }
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "-g") == 0) wantmap = positions = 1;
        if (strcmp(argv[i], "-W") == 0) warnflag = positions = 1;
    }
}

int runcompiler(int argc, char **argv) {
    // outbuf is the console's only buffer: each flush is one write.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) failplain("usage : compile source\n", "");
    readflags(argc, argv);
    sourcepath = argv[1];
    objectname(argv[1], objname, OBJNAME_SIZE);
    readsource(argv[1]);

    declglobal("main", symFUN, 0, 0);
    ppush(MARK);
    startlayout();

    program();
    if (warnflag) {
        checkprogram();
        printdiags(sourcepath);
    }
    printtrees();
    genprogram();
    writestartup();
    outto(stdout);
    printlisting(CODE_START, cc - 1);
    // A console that cannot take the output is a failed run, though nothing can say so: it
    // ends like any other error, without an object file.
    if (outflush() != 0) {
        if (warnflag) consoleerror();
        return -1;
    }
    writeobj(objname);
    if (wantmap) {
        // NAME.map beside NAME.obj: the object name always ends in ".obj", its buffer being
        // large enough for any path.
        static char mapname[OBJNAME_SIZE];
        size_t n = strlen(objname);
        memcpy(mapname, objname, n + 1);
        if (n >= 4) memcpy(mapname + n - 4, ".map", 4);
        writemap(mapname, objname, argv[1]);
    }
    return 0;
}
