// The debugger's two front ends over the core (stackvm/debugger.h): the terminal's
// (term.cpp) and the Debug Adapter Protocol's (dap.cpp), each run by stackvm's command line.
#pragma once

#include "stackvm/stackvm.h"

// debugterminal: a session on the object file at file (its map at mapfile, or beside it),
// the program's input from inputfile (none: no input), the commands from scriptfile or
// standard input; stackvm's exit status.
int debugterminal(const char *file, const char *mapfile, int memwords, int stackwords,
                  const runoptions &o, const char *inputfile, const char *scriptfile);

// debugadapter: the Debug Adapter Protocol on standard input and output until the client
// disconnects or goes away; stackvm's exit status.
int debugadapter();
