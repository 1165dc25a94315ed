// The error path's text being made, shared by its two files: errors.cpp, which rewords each
// error by a table, and syntax.cpp, which says where the parser stood.
#pragma once

#include "warn/warn.h"

extern char text[1024];
extern int tlen;
void put(const char *s);
void putname(const char *s); // 'name', cut after 40 characters
void putf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The parser's messages (syntax.cpp), each called with the error's message.
void closeparen(const char *msg);
void closebracket(const char *msg);
void syntax(const char *msg);
void missingsemi(const char *msg);
void missinglparen(const char *msg);
void nostatement(const char *msg);
void missingeq(const char *msg);
void missingname(const char *msg);
void missingsize(const char *msg);
void ownfailed(const char *msg); // no rewording: the compiler's own check failed
span here();                     // where the parser stands
void putfound();                 // the current token, as a learner reads it
// opengroup: whether a group of that kind and name is open, and where it opens.
int opengroup(int kind, const char *name, span *open);
// lacking: the error said as a construct the language lacks (lacks.cpp); 0 when it is none,
// 2 when it says all an unclosed string's note would.
int lacking(const char *msg);
extern int unclosedsaid; // 1 when the error was the unclosed string's, which needs no note
span unclosedstring();   // the opening quote of a string that runs to the end of input
