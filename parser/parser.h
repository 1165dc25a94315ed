// The parser: three fixed stacks, operator-precedence expressions and recursive-descent
// declarations and statements. Rules return 1 on success and 0 on failure; they fail only at
// their first token, consuming nothing, and leave what they built on the parser stack.
#pragma once

#include <cstdint>

#include "store/store.h"

constexpr int PSTACK_SIZE = 2000; // parser stack slots (slot 0 unused)
constexpr int OPSTACK_SIZE = 100;
constexpr int SSTACK_SIZE = 50;
constexpr int SSLOT_SIZE = 256; // a string slot holds any token text
constexpr int32_t MARK = 1;     // opens a list of variable length on the parser stack

void ppush(int32_t v);
int32_t ppop();
int32_t ptop(); // 0 on an empty stack
// collect: pop the entries above the nearest MARK into a list in push order; pop the MARK.
int32_t collect();
void oppush(int op);
int oppop();
int optop();
void spush(const char *text);
const char *spop(); // valid until the next spush

// Spans while positions are recorded: a name pushed on the string stack and an operator on
// the operator stack keep the span of the current token at the push.
extern span namespan; // the span of the name spop last popped
extern span opspan;   // the span of the operator oppop last popped
span tokenspan();     // the span of the current token (all 0 for an inserted one)

int expr();
int arglist();
void dovar(const char *name);
void mkvec(const char *name);
void mkcall(const char *name);
void mkunary(int op);
void mkstr();
// numvalue: the value of a run of decimal digits; "number too large" past 2147483647.
int32_t numvalue(const char *digits);

// program: every top-level declaration up to tkEOF; anything else there is "syntax".
int program();
