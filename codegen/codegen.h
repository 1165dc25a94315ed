// The code generator: the code buffer, expression code, control flow, functions, frame
// fix-up and call linking.
#pragma once

#include <cstdint>

#include "codegen/opcodes.h"
#include "codegen/target.h"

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

void genex(int32_t t);
void genlist(int32_t list);
// genstmt: the rules for if, else, while, return, print, do and fun trees; op is the node's
// token code, args its child list.
void genstmt(int op, int32_t args);
void genprogram();
void writestartup();
