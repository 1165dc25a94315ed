// Lexical analysis: the source reader and scanner, and the layout rule that turns
// indentation into tkLBRACE, tkSEMI and tkRBRACE for the parser.
#pragma once

constexpr int MAX_SOURCE = 10000; // longest source accepted, in bytes
constexpr int TEXT_SIZE = 256;    // token text buffer: 255 characters and a NUL
constexpr int INDENT_SIZE = 100;  // indentation stack: floor, base level, 98 nested levels
constexpr int EOI_CHAR = 256;     // curchar at the end of input: no byte has this value

extern int tokencode;             // code of the current token
extern char tokentext[TEXT_SIZE]; // text of the most recent identifier, number or string
extern int lineno;                // 1 + line breaks consumed so far
extern int tokencol;              // column of the current token's first character
extern int tokeninserted;         // 1 when the layout rule inserted the current token

// readsource: read the whole source; "cannot open", "source too long" end the run.
void readsource(const char *path);
// scantoken: scan one raw token (tkOTHER consumes nothing, tkEOF repeats forever).
void scantoken();

// sourceline: the text of source line `line` (from 1) without its line break, and its length;
// -1 past the last line.
int sourceline(int line, const unsigned char **text);

// startlayout: scan the first token and make its column the base level.
void startlayout();
// nexttoken: make the next token of the laid-out stream current.
void nexttoken();
