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

// Source positions: lines from 1, columns counting bytes from 1 (a tab is one column), as
// the layout rule counts them. A span is a first and a last character, both included; line
// 0 means no position.
// scanline, scanendline, scanendcol: the span of the token scantoken last scanned (its first
// column is tokencol); all 0 for tkEOF.
extern int scanline, scanendline, scanendcol;
// tokline, tokcol, tokendline, tokendcol: the span of the current token, as nexttoken
// delivers it; all 0 for a token the layout rule inserted and for tkEOF.
extern int tokline, tokcol, tokendline, tokendcol;
// prevendline, prevendcol: the end of the last real token before the current one, which is
// where a construct ends that the parser reduces on seeing the current token.
extern int prevendline, prevendcol;
extern int prevcode; // the code of that token, which an error under -W names

// readsource: read the whole source; "cannot open", "source too long" end the run.
void readsource(const char *path);
// scantoken: scan one raw token (tkOTHER consumes nothing, tkEOF repeats forever).
void scantoken();
// sourcetext, sourcelen: the source as read, for the map and for showing source lines.
const char *sourcetext();
int sourcelen();

// startlayout: scan the first token and make its column the base level.
void startlayout();
// nexttoken: make the next token of the laid-out stream current.
void nexttoken();
