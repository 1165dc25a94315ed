// The analyses of -W in the order they run, each a warning (or a warning and its notes) of
// its own; the warning pass and the error path both walk this table.
#include "warn/facts.h"

// Each family's file defines its analyses' functions.
void warnbetween(int after);
// The argument is 0 when checkprogram runs the analysis and 1 when aftererror does. Of the rows
// below, only between, tabs and unclosed can get 1, as they need nothing but the source.
void warnunclosed(int after);
void warnnomain(int after);
void warnmainparams(int after);
void warnheadcount(int after);
void warntwice(int after);
void warnglobalbelow(int after);
void warnunset(int after);
// Its row is called index, the one row whose name is not that of its function without the prefix.
void warnoutside(int after);
void warnargcount(int after);
void warnnovalue(int after);
void warnfalloff(int after);
void warndropped(int after);
void warnneverends(int after);
void warnrunchanged(int after);
void warntabs(int after);
void warnemptybody(int after);
void warnheadagain(int after);
void warnunread(int after);
void warnparamglobal(int after);
void warnlocaladdr(int after);
void warnplainaddr(int after);
void warnchained(int after);
void warnstrcompare(int after);

// Two diagnostics at one place come in the order of their rows.
const analysis analyses[] = {
    {},
    {"between", "a line indented between two levels, which closes the inner one", nSOURCE, aeWARN,
     warnbetween},
    {"tabs", "a tab in the indentation, which the layout rule counts as one column", nSOURCE,
     aeWARN, warntabs},
    {"emptybody", "an if or a while with no body, the line below at its own column", nDEFS, aeNONE,
     warnemptybody},
    {"nomain", "no function main, where the program starts", nDEFS, aeNONE, warnnomain},
    {"mainparams", "main with parameters, which begin as 0", nDEFS, aeNONE, warnmainparams},
    {"headcount", "a definition with another count of parameters than its first head", nDEFS,
     aeNONE, warnheadcount},
    {"twice", "a function defined a second time, which replaces the first", nDEFS, aeNONE,
     warntwice},
    {"headagain", "a head alone below its function's definition, which reads like a call", nDEFS,
     aeNONE, warnheadagain},
    {"paramglobal", "a parameter with the name of a global, which it hides", nDEFS, aeNONE,
     warnparamglobal},
    {"globalbelow", "a local that bears the name of a global declared further down", nDEFS, aeNONE,
     warnglobalbelow},
    {"unset", "a local read before it is given a value", nDEFS, aeNONE, warnunset},
    {"unread", "a local given a value and never read, with the close name it may mean", nDEFS,
     aeNONE, warnunread},
    {"chained", "a comparison of a comparison, as in 1 <= x <= 10", nDEFS, aeNONE, warnchained},
    {"strcompare", "a comparison with a string literal, which compares its address", nDEFS, aeNONE,
     warnstrcompare},
    {"index", "a constant index outside a global array", nDEFS, aeNONE, warnoutside},
    {"argcount", "a call with another count of arguments than the parameters", nDEFS, aeNONE,
     warnargcount},
    {"novalue", "the value of a call of a function that never returns one", nDEFS | nVALUES, aeNONE,
     warnnovalue},
    {"falloff", "a function that returns a value on some paths and reaches its end on another",
     nDEFS, aeNONE, warnfalloff},
    {"dropped", "a returned value left on the stack by a call as a statement", nDEFS | nVALUES,
     aeNONE, warndropped},
    {"localaddr", "a function that returns the address of its local", nDEFS, aeNONE, warnlocaladdr},
    {"plainaddr", "a plain value passed where the callee uses its parameter only as an address",
     nDEFS, aeNONE, warnplainaddr},
    {"neverends", "a loop whose body changes nothing its condition reads", nDEFS | nPROCS, aeNONE,
     warnneverends},
    {"runchanged", "a local that run's arguments read, changed before the process runs", nDEFS,
     aeNONE, warnrunchanged},
    {"unclosed", "a string that runs to the end of the file", nSOURCE, aeNOTE, warnunclosed},
};
// Row 0 is empty, so the analyses count from 1 and the loops run up to and including nanalyses: 25
// rows less the empty one give 24. A new row is counted by itself.
const int nanalyses = (int)(sizeof analyses / sizeof analyses[0]) - 1;

// Works in two passes over the table: the first gathers what the rows need, the second runs them,
// so that facts wanted by several analyses are asked for once.
void checkprogram() {
    int needs = 0;
    // The needs are flags: a row with nDEFS | nVALUES and one with nDEFS | nPROCS together ask for
    // all three.
    for (int i = 1; i <= nanalyses; i++)
        needs |= analyses[i].needs;
    // Must come before the first run: an analysis is handed only the 0 and has to find its facts
    // already in place.
    findfacts(needs);
    for (int i = 1; i <= nanalyses; i++)
        analyses[i].run(0);
}

// After a syntax error only the source is sound: the trees are unfinished.
void aftererror(int when) {
    // With parsedone set this does nothing, whatever when is.
    if (parsedone) return;
    // The kind picks the rows: aeWARN runs between and then tabs, aeNOTE runs unclosed alone. The
    // test for nSOURCE is for equality, not for the bit, so a row that also needs definitions
    // stays out even if its kind matches. No facts are gathered on this path, so a row run here
    // must do without them.
    for (int i = 1; i <= nanalyses; i++)
        if (analyses[i].aftererror == when && analyses[i].needs == nSOURCE) analyses[i].run(1);
}
