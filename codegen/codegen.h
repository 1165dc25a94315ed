// The code generator: the code buffer, expression code, control flow, functions, frame
// fix-up and call linking.
#pragma once

#include <cstdint>

#include "codegen/opcodes.h"
#include "codegen/target.h"
#include "store/store.h"

constexpr int CODE_SIZE = 5000; // code addresses 0..4999; 0 is never written
constexpr int CODE_START = 3;   // 1 and 2 hold the startup words

extern int32_t code[CODE_SIZE];
extern int32_t cc; // code counter: address of the next word

// emit: append an instruction; "code buffer full", "argument out of range".
void emit(int op, int32_t arg);
// emitword: append a word as it is (an instruction without argument).
void emitword(int32_t word);
void patcharg(int32_t addr, int32_t arg); // new argument, same opcode
void setword(int32_t addr, int op, int32_t arg);
void decode(int32_t addr, int *op, int32_t *arg);

// Spans of code words, kept only while positions are recorded (driver.h): each word gets
// the span current when it is appended; a statement's first word gets the statement's span
// and a 1 in codestmt, the place where a step by lines stops. Words 1 and 2 get none.
extern span codespan[CODE_SIZE];
extern unsigned char codestmt[CODE_SIZE];
extern span curspan; // the span the next word gets
// spanat: make c's span current, if c has one; returns the span it replaces.
span spanat(int32_t c);
// markstmt: the next word appended begins a statement and gets span s.
void markstmt(span s);

void genex(int32_t t);
void genlist(int32_t list);
// genstmt: the rules for if, else, while, return, print, do and fun trees; op is the node's
// token code, node the tree.
void genstmt(int op, int32_t node);
// genbody: a tree in a statement's place (a body, a then- or else-part, an element of a
// do-node): each statement in it is marked as beginning one.
void genbody(int32_t t);
void genprogram();
void writestartup();
