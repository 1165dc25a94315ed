// stackvm's command line: options, loading, running, and the exit status
// (0 normal end, 1 run-time error, 2 usage or load error).
#include "stackvm/stackvm.h"

#include "debugger/front.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Shared by --help and by fail, so a new option has to be added here as well as to the help text
// and the loop in main.
static const char usage[] =
    "stackvm [--check] [--trace] [--max-steps N] [--memory WORDS] [--slice Q] [--stack S] "
    "[--interp] [--translate-after N] [--handlers] [--map FILE] [--list] [--asm] [--debug [--input "
    "FILE] [-x FILE]] "
    "FILE.obj";

// Printed as an argument of %s, never as a format, so a per cent sign in it would need no
// doubling.
static const char help[] =
    "Loads an object file written by compile and runs it.\n"
    "Program output goes to standard output, program input comes from standard input,\n"
    "machine errors go to standard error.\n"
    "\n"
    "  --check          check every address the program reads or writes through\n"
    "                   against what it was made from: an element inside its array or\n"
    "                   string, a local's address only for that word and while its\n"
    "                   function has not returned, never a plain number\n"
    "  --trace          before each instruction, print its address, the instruction\n"
    "                   and the stack depth on standard error, separated by tabs\n"
    "  --max-steps N    stop with an error once N instructions have run\n"
    "  --memory WORDS   size of data memory in words (default 1048576)\n"
    "  --slice Q        instructions of a process's turn (default 100)\n"
    "  --stack S        words of each process's stack segment (default 8192)\n"
    "  --interp         run on the interpreter alone, without translating the program to\n"
    "                   machine code first\n"
    "  --translate-after N  translate the program once N instructions have run on the\n"
    "                   interpreter (default: a number that grows with the code, so\n"
    "                   that a short run is not translated)\n"
    "  --handlers       print, for each code word, its address, the instruction and the\n"
    "                   handler that a run with these options enters there (a fused\n"
    "                   handler runs several words at once), then stop without running\n"
    "  --map FILE       the map of source positions that compile -g wrote (default:\n"
    "                   FILE.map beside FILE.obj, when it is there): run-time errors\n"
    "                   name the source line and the calls, the trace adds LINE:COL\n"
    "  --list           print the code, with the source lines between the instructions\n"
    "                   when there is a map, instead of running it\n"
    "  --asm            print the machine code that the program is translated to, case by\n"
    "                   case, with its words and their source lines, instead of running it\n"
    "  --debug          debug the program at a prompt: breakpoints, steps forward and\n"
    "                   back, frames and variables (help lists the commands)\n"
    "  --input FILE     with --debug: the program's input (standard input is the\n"
    "                   prompt's)\n"
    "  -x FILE          with --debug: the commands from FILE\n"
    "  --dap            alone: a debug adapter for editors, the Debug Adapter Protocol\n"
    "                   on standard input and output (the program comes with launch)\n"
    "  --help           print this text\n"
    "  --version        print the version\n"
    "\n"
    "Exit status: 0 after a normal end, 1 after a run-time error, 2 for usage and load\n"
    "errors.\n";

// The text what is appended directly after text, so callers end text with a space when they pass
// the offending argument, and pass "" when there is none. The result is the usage status 2, which
// lets main write `return fail(...)`.
static int fail(const char *text, const char *what) {
    fprintf(stderr, "stackvm: %s%s (usage: %s)\n", text, what, usage);
    return 2;
}

// say: the machine's line on standard error, whatever bytes the text holds (a map's, say).
static void say(const std::string &text) {
    std::string line = "stackvm: " + text + "\n";
    // Written by length, since %s would stop at the first NUL byte.
    fwrite(line.data(), 1, line.size(), stderr);
}

// number: a decimal argument in lo..hi, or -1 when it is not one.
static int64_t number(const char *s, int64_t lo, int64_t hi) {
    // Refuses the empty string, a sign and leading blanks before any digit is read.
    if (*s < '0' || *s > '9') return -1;
    int64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return -1;
        v = v * 10 + (*s - '0');
        // Tested after each digit, so a long string of digits is given up as soon as it passes hi:
        // with hi 2147483647, "2147483648" fails at its last digit.
        if (v > hi) return -1;
    }
    // Every caller passes a lo of 0 or 1, so -1 can't be mistaken for a value. With lo 1, "0"
    // gives -1, while "007" gives 7.
    return v < lo ? -1 : v;
}

// Options are gathered first, then exactly one action is carried out: --debug comes before
// everything else, then --handlers, --list and --asm in that order, and a plain run when none was
// given.
int main(int argc, char **argv) {
    // Kept in 64 bits to hold what number returns, and narrowed to int only once the range has
    // been checked.
    int64_t memwords = MEMORY_DEFAULT, stackwords = STACK_DEFAULT;
    runoptions o;
    bool handlers = false, list = false, debug = false, machinecode = false;
    // A null mapfile later means the map beside the object file, which may be missing without a
    // word.
    const char *file = nullptr, *mapfile = nullptr, *inputfile = nullptr, *script = nullptr;
    // Arguments are taken from left to right, and --help or --version returns at once: `--help
    // --bogus` prints the help and gives 0, `--bogus --help` fails with 2. When an option with a
    // value is repeated, the last value stays.
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--help") == 0) {
            printf("usage: %s\n%s", usage, help);
            return 0;
        } else if (strcmp(a, "--check") == 0) {
            o.checking = true;
        } else if (strcmp(a, "--version") == 0) {
            printf("stackvm (stacktools) %s\n", STACKTOOLS_VERSION);
            return 0;
        } else if (strcmp(a, "--trace") == 0) {
            o.tracing = true;
        } else if (strcmp(a, "--handlers") == 0) {
            handlers = true;
        } else if (strcmp(a, "--max-steps") == 0) {
            // This test must come before ++i below, which would otherwise step past the last
            // argument. The options that take a value all follow this pattern.
            if (i + 1 == argc) return fail("--max-steps needs a number", "");
            o.maxsteps = number(argv[++i], 0, INT64_MAX / 10);
            if (o.maxsteps < 0) return fail("--max-steps needs a number, not ", argv[i]);
        } else if (strcmp(a, "--memory") == 0) {
            if (i + 1 == argc) return fail("--memory needs a number of words", "");
            memwords = number(argv[++i], 1, MEMORY_MAX);
            if (memwords < 0)
                return fail("--memory needs a number of words from 1 to 1073741824, not ", argv[i]);
        } else if (strcmp(a, "--slice") == 0) {
            if (i + 1 == argc) return fail("--slice needs a number of instructions", "");
            int64_t q = number(argv[++i], 1, INT32_MAX);
            if (q < 0)
                return fail("--slice needs a number of instructions from 1 to 2147483647, not ",
                            argv[i]);
            // The cast loses nothing, as number has already refused anything above INT32_MAX.
            o.slice = (int)q;
        } else if (strcmp(a, "--stack") == 0) {
            if (i + 1 == argc) return fail("--stack needs a number of words", "");
            stackwords = number(argv[++i], 1, INT32_MAX);
            if (stackwords < 0)
                return fail("--stack needs a number of words from 1 to 2147483647, not ", argv[i]);
        } else if (strcmp(a, "--map") == 0) {
            if (i + 1 == argc) return fail("--map needs a file", "");
            // The next argument is taken whatever it looks like: `--map --list` names a map file
            // "--list" and does not turn listing on.
            mapfile = argv[++i];
        } else if (strcmp(a, "--list") == 0) {
            list = true;
        } else if (strcmp(a, "--asm") == 0) {
            machinecode = true;
        } else if (strcmp(a, "--interp") == 0) {
            o.interp = true;
        } else if (strcmp(a, "--translate-after") == 0) {
            if (i + 1 == argc) return fail("--translate-after needs a number", "");
            o.translateafter = number(argv[++i], 0, INT64_MAX / 10);
            if (o.translateafter < 0)
                return fail("--translate-after needs a number of instructions, not ", argv[i]);
        } else if (strcmp(a, "--dap") == 0) {
            // argc counts the program's name too, so 2 means --dap stands alone.
            if (argc != 2) return fail("--dap takes no other arguments", "");
            return debugadapter();
        } else if (strcmp(a, "--debug") == 0) {
            debug = true;
        } else if (strcmp(a, "--input") == 0) {
            if (i + 1 == argc) return fail("--input needs a file", "");
            inputfile = argv[++i];
        } else if (strcmp(a, "-x") == 0) {
            if (i + 1 == argc) return fail("-x needs a file of commands", "");
            script = argv[++i];
        } else if (a[0] == '-' && a[1] != 0) {
            // A lone "-" does not get here, because its second character is the ending NUL; it is
            // taken as the object file's name.
            return fail("unknown option ", a);
        } else if (file) {
            return fail("more than one object file: ", a);
        } else {
            file = a;
        }
    }
    if (!file) return fail("no object file given", "");
    // Checked after the loop, so that --input or -x may stand before --debug.
    if ((inputfile || script) && !debug) return fail("--input and -x go with --debug", "");
    // The debugger gets the file names and options before anything is loaded here, and its result
    // becomes the exit status.
    if (debug)
        return debugterminal(file, mapfile, (int)memwords, (int)stackwords, o, inputfile, script);
    // Everything below works on the loaded program, so a failed load ends here with 2, apart from
    // a run-time error's 1.
    if (!load(file, (int)memwords, (int)stackwords)) {
        fprintf(stderr, "stackvm: %s\n", vmloaderror());
        return 2;
    }
    // Comes before the map is read, as this listing ends the program without using source
    // positions.
    if (handlers) {
        listhandlers(o);
        return 0;
    }
    // readmap sizes its tables and its byte limit by this count, and refuses a map whose object
    // record gives another.
    int ncode = vmncode();
    // The last argument is quiet: a map named with --map is reported when it is missing, one
    // merely looked for beside the object file (prog.map for prog.obj) is not.
    bool used = mapfile ? readmap(mapfile, file, ncode, false)
                        : readmap(besidemap(file), file, ncode, true);
    // The note is empty when the default map simply isn't there. Any other refusal is shown, and
    // work goes on without a map.
    if (!used && *mapnote()) say(mapnote());
    // Gives "" when no map is in use, so this has to follow readmap. A changed source only brings
    // a warning.
    std::string stale = stalesource(file);
    if (!stale.empty()) say(stale);
    if (list) {
        listcode();
        // Output is buffered, so a failed write, to a full disk for example, may show only at the
        // flush; it then gives 2.
        return fflush(stdout) == 0 ? 0 : 2;
    }
    if (machinecode) {
        std::string text;
        // A false result means there is no machine code to print, which counts as an error here
        // although the program could still run on the interpreter.
        if (!nativeasm(text)) {
            fprintf(stderr,
                    "stackvm: %s is not translated to machine code: it runs on the "
                    "interpreter\n",
                    file);
            return 2;
        }
        fputs(text.c_str(), stdout);
        return fflush(stdout) == 0 ? 0 : 2;
    }
    // The map has been read by now, so the trace and error places can use it.
    int status = run(o);
    if (status != 0) {
        std::string report = errorreport(); // a map's names may hold any byte, even a NUL
        // Sent out exactly as built: unlike say, this adds neither a prefix nor a line break.
        fwrite(report.data(), 1, report.size(), stderr);
    }
    return status;
}
