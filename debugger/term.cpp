// The terminal debugger (stackvm --debug): the commands of the debuggers people know over
// the core of stackvm/debugger.h. On a terminal the line is edited and kept in a history by
// libedit (BSD licence; a GPL line editor would bind the whole tool); otherwise the commands
// come from standard input or a file and nothing of the prompt is printed, so a session is
// a transcript.
#include "debugger/front.h"

#include "stackvm/debugger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#ifndef __EMSCRIPTEN__ // a node program has no line editor: its commands come as from a pipe
#include <histedit.h>
#endif
#include <iostream>
#include <sstream>
#include <unistd.h>

// report puts this back to 0 at each stop it shows, since the frames of the new place need not
// match the old ones. The frame commands change it only after checking the number against
// shownframes, so it can index that list directly.
static int framesel;        // the frame that print and info look at, 0 the innermost
// It starts as a newline so that the first line say prints has no blank line before it.
static char lastout = '\n'; // the last byte printed: a line of ours starts on a line of its own
static int listfrom;        // the line (or address) the next list begins at, 0: around the place

// Both the program's output and the debugger's own go through here, which keeps lastout true. The
// empty string returns early because back() needs at least one character.
static void put(const std::string &s) {
    if (s.empty()) return;
    fwrite(s.data(), 1, s.size(), stdout);
    lastout = s.back();
}

// say: a line of the debugger's, after what the program printed.
static void say(const std::string &s) {
    if (lastout != '\n') put("\n");
    put(s);
    if (s.empty() || s.back() != '\n') put("\n");
}

static std::string valuetext(const dbgvalue &v) { return dbgvaluetext(v); }

// The variable is rebuilt as a dbgvalue so that info prints it in the same form as print does. An
// array's words are read from memory one at a time, with the address summed in 64 bits so that it
// cannot wrap.
static std::string vartext(const dbgvar &x) {
    dbgvalue v;
    v.value = x.value;
    if (x.array) {
        v.array = true;
        for (int32_t i = 0; i < x.size; i++) {
            int32_t w = 0;
            dbgword((int64_t)x.addr + i, &w);
            v.words.push_back(w);
        }
    }
    return x.name + " = " + valuetext(v);
}

// The text begins with a comma because it is appended to a stop's reason: ", step 42", or ", step
// 42, process 3" when the process number is not 0. report cuts this text by position, so the first
// six characters must stay ", step".
static std::string stepsuffix() {
    std::string s = ", step " + std::to_string(dbgsteps());
    if (dbgnumber() != 0) s += ", process " + std::to_string(dbgnumber());
    return s;
}

// The question mark stands in when no watch has this number, so report still has something to
// print.
static const char *watchexpr(int id) {
    for (const dbgwatch &w : dbgwatches())
        if (w.id == id) return w.expr.c_str();
    return "?";
}

// report: a stop, as its reason and the place the machine stands at.
static void report(const dbgstop &st) {
    // The program's output comes before the reason for the stop, and through put, so that say
    // knows whether the program left its last line unfinished.
    put(dbgoutput());
    framesel = 0;
    listfrom = 0;
    switch (st.why) {
    case whyEND:
        // The end and an error return from here: neither prints the source place that follows the
        // other stops.
        say("the program ended" + std::string(", step ") + std::to_string(dbgsteps()));
        return;
    case whyERROR: say(dbgerror()); return;
    case whyBREAK:
        say((st.temp ? "temporary breakpoint " : "breakpoint ") + std::to_string(st.id) +
            stepsuffix());
        break;
    case whyWATCH:
        say("watch " + std::to_string(st.id) + ", " + watchexpr(st.id) + ": " +
            std::to_string(st.before) + " -> " + std::to_string(st.after) + stepsuffix());
        break;
    case whySTART: say("the start" + stepsuffix()); break;
    case whyINTERRUPT: say("interrupted" + stepsuffix()); break;
    // A plain step needs no comma: with ", step 42" the first six characters are dropped and " 42"
    // is left, which gives "step 42".
    default: say("step" + stepsuffix().substr(6)); break;
    }
    put(dbgplace(dbgpc()));
}

static const char help[] =
    "break LINE|FUNC|*ADDR (b)   a breakpoint; tbreak: one that goes once it stops\n"
    "delete [N] (d)              a breakpoint or watch, or all of them\n"
    "watch EXPR                  stop where the word EXPR names changes, forward or back\n"
    "run (r)                     from the start, to a breakpoint or the end\n"
    "continue (c)                on to a breakpoint, a watch's change or the end\n"
    "step (s), next (n)          to the next statement, into calls or over them\n"
    "finish (fin)                out of the function\n"
    "stepi (si)                  one instruction\n"
    "reverse-step (rs), reverse-next (rn), reverse-finish (rf), reverse-stepi (rsi)\n"
    "                            the same backwards\n"
    "reverse-continue (rc)       back to the breakpoint or watch's change before, or the start\n"
    "goto STEP                   to the machine as it stood after STEP instructions\n"
    "backtrace (bt)              the frames; frame N (f), up, down choose one\n"
    "print EXPR (p)              NAME, a[i], *p, &x, a number\n"
    "info locals|args|globals|breakpoints|processes (i)\n"
    "list [LINE|FUNC] (l)        the source around a place\n"
    "x ADDR [COUNT]              words of memory\n"
    "help (h), quit (q)\n";

// Shows ten lines beginning five before center, or at 1 when center is 5 or less: 20 gives 15 to
// 24, 3 gives 1 to 10. Each window shown leaves listfrom just behind it, for the next bare list.
static void listsource(int center) {
    if (!dbghasmap()) {
        // By address: the instructions around the place.
        int from = center > 5 ? center - 5 : 1;
        std::string s;
        // Code addresses run from 1 to vmncode() inclusive, so the window is cut there; the arrow
        // marks the instruction the machine stands at.
        for (int a = from; a < from + 10 && a <= vmncode(); a++)
            s += (a == dbgpc() ? "=> " : "   ") + std::to_string(a) + "\t" + vminstr(a) + "\n";
        put(s.empty() ? "" : s);
        listfrom = from + 10;
        return;
    }
    const std::vector<std::string> &lines = dbgsource();
    int from = center > 5 ? center - 5 : 1;
    if (from > (int)lines.size()) {
        say("line " + std::to_string(from) + " is past the end of the source (" +
            std::to_string(lines.size()) + " lines)");
        return;
    }
    std::string s;
    // Line numbers count from 1 and the vector from 0, hence the l - 1 below.
    for (int l = from; l < from + 10 && l <= (int)lines.size(); l++)
        s += std::to_string(l) + "\t" + lines[(size_t)l - 1] + "\n";
    put(s);
    listfrom = from + 10;
}

// Takes plain decimal digits only, so a sign, a blank or a hex prefix is refused and *v stays as
// it was. At most 15 digits are let through, which fits an int64_t, so atoll cannot overflow.
static bool number(const std::string &s, int64_t *v) {
    if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *v = atoll(s.c_str());
    return true;
}

// The innermost frame comes first, so an index into this list is the number the user sees in a
// backtrace. Code that takes framesel as an index must use this list and not the longer one of
// dbgframes.
static std::vector<dbgframe> shownframes() {
    std::vector<dbgframe> fr = dbgframes(dbgslot());
    // The start frame is shown only when there is no other (before main is called).
    if (fr.size() > 1 && fr.back().start) fr.pop_back();
    return fr;
}

// Gives "#1  NAME (a=3, b=4)"; a frame without parameters has no parentheses. Only the locals
// marked param are listed.
static std::string frameline(int i, const dbgframe &f) {
    std::string s = "#" + std::to_string(i) + "  " + dbgframename(f);
    std::string args;
    for (const dbgvar &v : dbglocals(f))
        if (v.param) args += (args.empty() ? "" : ", ") + v.name + "=" + std::to_string(v.value);
    return args.empty() ? s : s + " (" + args + ")";
}

// The commands, by name and short form.
enum {
    // The values only link the table below to the switch in command. They start at 0, which leaves
    // -1 free there for a name that is not found.
    cBREAK,
    cTBREAK,
    cDELETE,
    cWATCH,
    cRUN,
    cCONTINUE,
    cSTEP,
    cNEXT,
    cFINISH,
    cSTEPI,
    cRSTEP,
    cRNEXT,
    cRFINISH,
    cRSTEPI,
    cRCONTINUE,
    cGOTO,
    cBACKTRACE,
    cFRAME,
    cUP,
    cDOWN,
    cPRINT,
    cINFO,
    cLIST,
    cX,
    cHELP,
    cQUIT
};
// A command without a short form repeats its name in the second column, and two names may share a
// code, as backtrace and where do. Names are compared whole, so "cont" is unknown. No word may
// stand for two codes: the search runs to the end of the table and the last match would win.
static const struct {
    const char *name, *shortname;
    int code;
} commands[] = {
    {"break", "b", cBREAK},
    {"tbreak", "tb", cTBREAK},
    {"delete", "d", cDELETE},
    {"watch", "wa", cWATCH},
    {"run", "r", cRUN},
    {"continue", "c", cCONTINUE},
    {"step", "s", cSTEP},
    {"next", "n", cNEXT},
    {"finish", "fin", cFINISH},
    {"stepi", "si", cSTEPI},
    {"reverse-step", "rs", cRSTEP},
    {"reverse-next", "rn", cRNEXT},
    {"reverse-finish", "rf", cRFINISH},
    {"reverse-stepi", "rsi", cRSTEPI},
    {"reverse-continue", "rc", cRCONTINUE},
    {"goto", "g", cGOTO},
    {"backtrace", "bt", cBACKTRACE},
    {"where", "where", cBACKTRACE},
    {"frame", "f", cFRAME},
    {"up", "up", cUP},
    {"down", "down", cDOWN},
    {"print", "p", cPRINT},
    {"info", "i", cINFO},
    {"list", "l", cLIST},
    {"x", "x", cX},
    {"help", "h", cHELP},
    {"quit", "q", cQUIT},
};

// how is one of the forward motions, or the same with goBACK added for its reverse. The tests rely
// on each forward code being smaller than goBACK.
static void motion(int how) {
    // A program that ended or failed cannot go forward, but the reverse motions are let through,
    // so the user can walk back from the failure.
    if (how < goBACK && dbgstate() != rsPAUSED) {
        say(dbgstate() == rsFAILED
                ? "the program has failed: run starts it again, the reverse commands go back"
                : "the program has ended: run starts it again, the reverse commands go back");
        return;
    }
    // Step 0 alone is not enough to refuse: a machine that is no longer paused there is still
    // passed on to dbggo.
    if (how >= goBACK && dbgsteps() == 0 && dbgstate() == rsPAUSED) {
        say("at the start already");
        return;
    }
    report(dbggo(how));
}

static void info(const std::string &what) {
    std::vector<dbgframe> fr = shownframes();
    // A selected frame that is out of range falls back to the innermost one.
    const dbgframe &f = fr[(size_t)framesel < fr.size() ? (size_t)framesel : 0];
    std::string s;
    if (what == "locals" || what == "args") {
        // One comparison serves both lists: args keeps the variables marked param, locals those
        // that are not.
        for (const dbgvar &v : dbglocals(f))
            if (v.param == (what == "args")) s += vartext(v) + "\n";
        if (s.empty()) s = what == "args" ? "no parameters\n" : "no locals\n";
    } else if (what == "globals") {
        for (const dbgvar &v : dbgglobals())
            s += vartext(v) + "\n";
        if (s.empty()) s = "no globals\n";
    } else if (what == "breakpoints" || what == "break" || what == "b" || what == "watches") {
        for (const dbgbreak &b : dbgbreaks()) {
            // Where dbgline gives 0 there is no source line for the address, and the instruction's
            // text is shown in its place.
            std::string at = dbgline(b.pc)
                                 ? dbgfunat(b.pc) + ", line " + std::to_string(dbgline(b.pc))
                                 : std::string(vminstr(b.pc));
            s += std::to_string(b.id) + "  " + (b.temp ? "temporary breakpoint " : "breakpoint ") +
                 b.what + " at pc " + std::to_string(b.pc) + " (" + at + ")\n";
        }
        for (const dbgwatch &w : dbgwatches())
            s += std::to_string(w.id) + "  watch " + w.expr + " at address " +
                 std::to_string(w.addr) + " = " + std::to_string(w.value) + "\n";
        if (s.empty()) s = "no breakpoints or watches\n";
    } else if (what == "processes" || what == "proc") {
        // The words are indexed by p.state, so their order must follow the values of the process
        // states.
        static const char *states[] = {"free", "ready", "waiting", "ended"};
        for (const dbgproc &p : dbgprocs()) {
            std::string at;
            // An ended process is listed by number and state only; for the others the innermost
            // frame tells where they stand.
            if (p.state != psENDED) {
                std::vector<dbgframe> pf = dbgframes(p.slot);
                at = "  " + dbgframename(pf[0]);
            }
            s += std::string(p.current ? "* " : "  ") + "process " + std::to_string(p.number) +
                 "  " + states[p.state] + at + "\n";
        }
    } else {
        say("info what? locals, args, globals, breakpoints or processes");
        return;
    }
    put(s);
}

// command: one line; false to end the session.
static bool command(const std::string &line) {
    std::istringstream in(line);
    std::string name, rest;
    in >> name;
    // The first word is the command and all that follows is its argument, trimmed at both ends, so
    // "break  main " gives "break" and "main". Dropping a carriage return as well lets a command
    // file with CRLF line ends work.
    std::getline(in, rest);
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? "" : rest.substr(b);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.pop_back();
    int code = -1;
    for (const auto &c : commands)
        if (name == c.name || name == c.shortname) code = c.code;
    if (code < 0) {
        say("unknown command \"" + name + "\" (help lists them)");
        return true;
    }
    std::string err;
    int64_t n = 0;
    switch (code) {
    case cBREAK:
    case cTBREAK: {
        // Without an argument the breakpoint goes where the machine stands, written as the user
        // would have typed it: the line number when there is one, otherwise "*" and the address.
        if (rest.empty())
            rest = dbghasmap() && dbgline(dbgpc()) ? std::to_string(dbgline(dbgpc()))
                                                   : "*" + std::to_string(dbgpc());
        int id = dbgbreakset(rest, code == cTBREAK, &err);
        // Number 0 means failure, with the reason in err. The comma form prints a message and
        // returns true, so a mistaken command never ends the session.
        if (!id) return say(err), true;
        for (const dbgbreak &x : dbgbreaks())
            if (x.id == id) {
                std::string at = dbgline(x.pc) ? ", " + dbgfunat(x.pc) + ", line " +
                                                     std::to_string(dbgline(x.pc))
                                               : ", " + std::string(vminstr(x.pc));
                say((code == cTBREAK ? "temporary breakpoint " : "breakpoint ") +
                    std::to_string(id) + " at pc " + std::to_string(x.pc) + at);
            }
        return true;
    }
    case cDELETE:
        if (rest.empty()) {
            dbgbreakclear();
            // The loop walks a copy, because each deletion changes the core's own list.
            for (std::vector<dbgwatch> w = dbgwatches(); !w.empty(); w.pop_back())
                dbgwatchdelete(w.back().id);
            return true;
        }
        // Watches are searched only when no breakpoint had the number, so one delete command
        // serves both.
        if (!number(rest, &n) || (!dbgbreakdelete((int)n) && !dbgwatchdelete((int)n)))
            say("no breakpoint or watch numbered " + rest);
        return true;
    case cWATCH: {
        if (rest.empty()) return say("watch what? a variable, an element or *p"), true;
        // The expression is read in the selected frame, so after up it can name a variable of the
        // caller.
        int id = dbgwatchset(rest, framesel, &err);
        if (!id) return say(err), true;
        for (const dbgwatch &w : dbgwatches())
            if (w.id == id)
                say("watch " + std::to_string(id) + ", " + w.expr + " at address " +
                    std::to_string(w.addr) + " = " + std::to_string(w.value));
        return true;
    }
    case cRUN:
        // A machine paused at step 0 is at the start already. Otherwise it goes back there first,
        // without a report, so that only the stop after the run is shown.
        if (dbgsteps() != 0 || dbgstate() != rsPAUSED) dbggoto(0);
        report(dbggo(goCONTINUE));
        return true;
    case cCONTINUE: motion(goCONTINUE); return true;
    case cSTEP: motion(goSTEP); return true;
    case cNEXT: motion(goNEXT); return true;
    case cFINISH: motion(goFINISH); return true;
    case cSTEPI: motion(goSTEPI); return true;
    case cRSTEP: motion(goBACK + goSTEP); return true;
    case cRNEXT: motion(goBACK + goNEXT); return true;
    case cRFINISH: motion(goBACK + goFINISH); return true;
    case cRSTEPI: motion(goBACK + goSTEPI); return true;
    case cRCONTINUE: motion(goBACK + goCONTINUE); return true;
    case cGOTO:
        if (!number(rest, &n)) return say("goto needs a step number"), true;
        report(dbggoto(n));
        return true;
    case cBACKTRACE: {
        std::vector<dbgframe> fr = shownframes();
        std::string s;
        for (size_t i = 0; i < fr.size(); i++)
            s += frameline((int)i, fr[i]) + "\n";
        put(s);
        return true;
    }
    case cFRAME:
    case cUP:
    case cDOWN: {
        std::vector<dbgframe> fr = shownframes();
        // frame without a number keeps this value and so prints the selected frame again.
        int want = framesel;
        if (code == cFRAME && !rest.empty()) {
            // The comparison is made in 64 bits before the number is narrowed: 4294967296 is
            // refused and does not turn into frame 0.
            if (!number(rest, &n) || n >= (int64_t)fr.size())
                return say("no frame " + rest + " (0 to " + std::to_string(fr.size() - 1) + ")"),
                       true;
            want = (int)n;
        } else if (code == cUP) {
            if (framesel + 1 >= (int)fr.size()) return say("the outermost frame already"), true;
            want = framesel + 1;
        } else if (code == cDOWN) {
            if (framesel == 0) return say("the innermost frame already"), true;
            want = framesel - 1;
        }
        framesel = want;
        say(frameline(want, fr[(size_t)want]));
        put(dbgplace(fr[(size_t)want].at));
        return true;
    }
    case cPRINT: {
        if (rest.empty()) return say("print what? NAME, a[i], *p, &x"), true;
        dbgvalue v = dbgeval(rest, framesel);
        if (!v.error.empty()) return say(v.error), true;
        say(rest + " = " + valuetext(v));
        return true;
    }
    case cINFO: info(rest); return true;
    case cLIST: {
        int center = 0;
        // listsource starts five before its center, so 5 is added to go on exactly at listfrom: 25
        // becomes center 30, which starts at 25. With no list since the stop, the center is the
        // selected frame's line, or the current address without a map.
        if (rest.empty())
            center = listfrom
                         ? listfrom + 5
                         : (dbghasmap() ? dbgline(shownframes()[(size_t)framesel].at) : dbgpc());
        else if (number(rest, &n))
            center = (int)n;
        else {
            center = dbgfunline(rest);
            if (!center) return say("no function named " + rest), true;
        }
        listsource(center);
        return true;
    }
    case cX: {
        // The words are split at blanks, so the address expression must be written without any:
        // "a[i] 4" works, "a [i] 4" does not.
        std::istringstream a(rest);
        std::string addr, count;
        a >> addr >> count;
        if (addr.empty()) return say("x needs an address"), true;
        dbgvalue v = dbgeval(addr, framesel);
        if (!v.error.empty()) return say(v.error), true;
        // An array's value is its first word's address.
        int64_t k = 1;
        // Without a count k stays 1. The test order matters, since k is compared only once number
        // has set it.
        if (!count.empty() && (!number(count, &k) || k < 1 || k > 1000))
            return say("x's count is a number from 1 to 1000"), true;
        std::string s = std::to_string(v.value) + ":";
        // The line is printed only when every word was read; an address outside memory gives the
        // message alone.
        for (int64_t i = 0; i < k; i++) {
            int32_t w;
            if (!dbgword((int64_t)v.value + i, &w))
                return say("address " + std::to_string((int64_t)v.value + i) +
                           " is outside memory (0 to " + std::to_string(vmmemsize() - 1) + ")"),
                       true;
            s += " " + std::to_string(w);
        }
        say(s);
        return true;
    }
    case cHELP: put(help); return true;
    case cQUIT: return false;
    }
    return true;
}

#ifndef __EMSCRIPTEN__
// Stays null unless debugterminal finds a terminal; nextline takes that as the sign to read plain
// lines, and hist is used only together with it.
static EditLine *el;
static History *hist;
static const char *prompt(EditLine *) { return "(stackvm) "; }

// Only the flag is set, as little else may be done in a signal handler. nextline clears it before
// each prompt.
static void interrupted(int) { dbginterrupt = 1; }
#endif

// readline: the next command line, false at the end of the commands.
static bool nextline(std::istream *script, std::string *line) {
    // A command file comes before everything else: when it ends the session ends, without going on
    // to standard input.
    if (script) {
        if (!std::getline(*script, *line)) return false;
        return true;
    }
#ifdef __EMSCRIPTEN__
    return (bool)std::getline(std::cin, *line);
#else
    if (!el) return (bool)std::getline(std::cin, *line);
    for (;;) {
        int n = 0;
        dbginterrupt = 0; // a Ctrl-C from now on stops the command's run
        const char *s = el_gets(el, &n);
        // An interrupted read is told from the end of the input by the negative count and EINTR;
        // without this test Ctrl-C at the prompt would end the session as Ctrl-D does.
        if (s == nullptr && n < 0 && errno == EINTR) {
            // Ctrl-C at the prompt: a fresh line.
            put("\n");
            continue;
        }
        if (s == nullptr) return false;
        *line = std::string(s, (size_t)n);
        // The editor hands back the line with its newline, which must go neither into the history
        // nor into the command.
        while (!line->empty() && (line->back() == '\n' || line->back() == '\r'))
            line->pop_back();
        // Blank lines stay out of the history but are still returned, since debugterminal repeats
        // the last command on them.
        if (!line->empty()) {
            HistEvent ev;
            history(hist, &ev, H_ENTER, line->c_str());
        }
        return true;
    }
#endif
}

// The input and command files are opened before the program is loaded, so a wrong name ends the
// run with status 2 before any session starts. After that the loop feeds nextline's lines to
// command until quit or the end of the commands.
int debugterminal(const char *file, const char *mapfile, int memwords, int stackwords,
                  const runoptions &o, const char *inputfile, const char *scriptfile) {
    std::string in;
    if (inputfile) {
        std::ifstream f(inputfile, std::ios::binary);
        if (!f) {
            fprintf(stderr, "stackvm: cannot read the input file %s\n", inputfile);
            return 2;
        }
        std::stringstream all;
        all << f.rdbuf();
        in = all.str();
    }
    // Declared outside the test because the command loop below reads from it.
    std::ifstream scriptstream;
    if (scriptfile) {
        scriptstream.open(scriptfile);
        if (!scriptstream) {
            fprintf(stderr, "stackvm: cannot read the command file %s\n", scriptfile);
            return 2;
        }
    }
    std::string note;
    bool ok = dbgload(file, mapfile, memwords, stackwords, o, in, &note);
    // The note is printed whether or not the load succeeded, and on standard error, which keeps it
    // out of the transcript.
    fputs(note.c_str(), stderr);
    if (!ok) return 2;
    // The program's output passes through put so that lastout follows it, and is flushed at once
    // so that it appears while the program is still running.
    dbgoutputto([](const std::string &s) {
        put(s);
        fflush(stdout);
    });
    if (!dbghasmap())
        say("no map for " + std::string(file) +
            ": the debugger works by address; compile -g gives it lines and names");
#ifndef __EMSCRIPTEN__
    // Both ends must be terminals: with the output sent to a file or a pipe, a prompt and line
    // editing would end up in the transcript.
    bool terminal = !scriptfile && isatty(0) && isatty(1);
    if (terminal) {
        el = el_init("stackvm", stdin, stdout, stderr);
        hist = history_init();
        HistEvent ev;
        history(hist, &ev, H_SETSIZE, 1000);
        el_set(el, EL_HIST, history, hist);
        el_set(el, EL_PROMPT, prompt);
        el_set(el, EL_EDITOR, "emacs");
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = interrupted;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr); // no SA_RESTART: Ctrl-C at the prompt ends the read
    }
#endif
    std::string line, last;
    while (nextline(scriptfile ? &scriptstream : nullptr, &line)) {
        // A blank line repeats the last command, so Enter after "step" steps again; this holds for
        // command files too. A line beginning with "#" is skipped and does not become the command
        // to repeat.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            line = last;
        else if (line.compare(0, 1, "#") == 0)
            continue;
        // Reached with an empty line when a blank one comes before any command, so there is
        // nothing to repeat.
        if (line.empty()) continue;
        last = line;
        if (!command(line)) break;
        fflush(stdout);
    }
    // Output still held by the core is printed before leaving, whether the session ended by quit
    // or by the end of the commands.
    put(dbgoutput());
#ifndef __EMSCRIPTEN__
    if (el) {
        el_end(el);
        history_end(hist);
    }
#endif
    // A final flush that fails, as on a full disk, makes the exit status 2.
    return fflush(stdout) == 0 ? 0 : 2;
}
