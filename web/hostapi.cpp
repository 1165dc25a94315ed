// Writes web/src/hostapi.js, the numbers of the machine's host calls for the page's
// JavaScript, from the headers that name them (stackvm/stackvm.h, codegen/target.h, and
// output/mapformat.h for the map's limits), so that the page repeats none of them. The test
// hostapi_js checks that the committed file is what this program writes: after a change,
// `build-test/tests/vm/hostapi >web/src/hostapi.js`.
#include "codegen/target.h"
#include "output/mapformat.h"
#include "stackvm/stackvm.h"

#include <cstdio>

static void group(const char *what) { printf("\n// %s\n", what); }
static void number(const char *name, int n) { printf("export const %s = %d;\n", name, n); }

int main() {
    printf(
        "// The numbers of the machine's host calls (stackvm/stackvm.h), of the object file's\n"
        "// symbol types (codegen/target.h) and of the map's limits (output/mapformat.h), written\n"
        "// by web/hostapi.cpp: do not edit.\n");
#define NUMBER(name, n) number(#name, n);
    group("vmrun's results");
    VMRESULTS(NUMBER)
    group("a process's state, its field pfSTATE");
    PROCSTATES(NUMBER)
    group("vmproc's fields");
    PROCFIELDS(NUMBER)
    group("vmframe's fields: the return address, the caller's fp, the called function's address");
    FRAMEFIELDS(NUMBER)
    group("vmsym's fields");
    SYMFIELDS(NUMBER)
    group("vmdefault's options: --memory, --stack, --slice");
    DEFAULTS(NUMBER)
    group("vmsetstop's pauses of a word, vmstepping's kinds of step");
    STOPFLAGS(NUMBER)
    STEPKINDS(NUMBER)
    group("symbol types");
    NUMBER(symARRAY, symARRAY)
    NUMBER(symVAR, symVAR)
    NUMBER(symFUN, symFUN)
    group("process slots: process 0 and one per stack segment");
    NUMBER(PROC_MAX, PROC_MAX)
    group("the map of source positions: its version and the limits of its readers");
    NUMBER(MAP_VERSION, MAP_VERSION)
    MAPLIMITS(NUMBER)
#undef NUMBER
    return fflush(stdout) == 0 ? 0 : 1;
}
