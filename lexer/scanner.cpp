// The source reader and the scanner: characters to raw tokens, with line and column counts.
#include <array>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "warn/hooks.h"

int tokencode;
char tokentext[TEXT_SIZE];
int lineno = 1;
int tokencol = 1;
int scanline, scanendline, scanendcol;

// One byte more than the limit is read, so that a file that is too long is told from one
// that fits; the 8 bytes after that let token texts be copied 8 bytes at a time.
constexpr int SRC_READ = MAX_SOURCE + 1;
static unsigned char srcbuf[SRC_READ + 8];
static int srclen;  // end of input
static int readpos; // next byte to fetch
static int curpos;  // position of curchar (srclen at the end of input)
static int curchar; // a byte, or EOI_CHAR
static int colno;   // column of curchar; 0 right after a line break
static int tokenstart;

enum : unsigned char { ccBLANK, ccLETTER, ccDIGIT, ccQUOTE, ccOTHER };

// Classes by byte value, with one more entry for EOI_CHAR. Bytes 128..254 are blanks; 255
// is an ordinary unrecognised character. EOI_CHAR is not a blank, so skipping stops there.
// Built by the compiler that builds this one, so the table is read-only data from the
// start and no start-up code runs.
static constexpr std::array<unsigned char, EOI_CHAR + 1> charclass = [] {
    std::array<unsigned char, EOI_CHAR + 1> cc{};
    for (int c = 0; c <= EOI_CHAR; c++) {
        if (c <= 32 || (c >= 128 && c <= 254))
            cc[c] = ccBLANK;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            cc[c] = ccLETTER;
        else if (c >= '0' && c <= '9')
            cc[c] = ccDIGIT;
        else if (c == '"')
            cc[c] = ccQUOTE;
        else
            cc[c] = ccOTHER;
    }
    return cc;
}();

static void fetch() {
    if (readpos < srclen) {
        curpos = readpos;
        curchar = srcbuf[readpos++];
        colno++;
    } else {
        curpos = srclen;
        curchar = EOI_CHAR;
    }
}

void readsource(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) failplain("cannot open : %s\n", path);
    // Read in one piece straight into srcbuf: a stream buffer would be allocated and
    // touched for nothing.
    setvbuf(f, nullptr, _IONBF, 0);
    size_t n = fread(srcbuf, 1, SRC_READ, f);
    int bad = ferror(f);
    fclose(f);
    if (bad) failplain("cannot open : %s\n", path);
    if (n > MAX_SOURCE) failplain("source too long : %s\n", path);
    srclen = (int)n;
    srcbuf[srclen] = 0; // ends every run of name characters or digits
    fetch();
}

static void linebreak() {
    lineno++;
    colno = 0;
}
// moveto: make the byte at p current, counting its column from the current one; no line
// break may lie between. Past the end of input the column stays that of the last byte.
static void moveto(int p) {
    if (p < srclen) {
        colno += p - curpos;
        curpos = p;
        curchar = srcbuf[p];
        readpos = p + 1;
    } else {
        colno += srclen - 1 - curpos;
        curpos = srclen;
        curchar = EOI_CHAR;
        readpos = srclen;
    }
}

// Blanks and comments are skipped on the buffer directly: they are most of a source's bytes.
// The position and column are kept in locals and stored once at the end.
static void skipblanks() {
    // Most tokens follow the last one directly or after one blank: those two cases leave the
    // loop below at once, so they are taken here first.
    if (charclass[curchar] != ccBLANK && curchar != '/') return; // EOI_CHAR too
    if (curchar == ' ' && curpos + 1 < srclen) {
        int next = srcbuf[curpos + 1];
        if (charclass[next] != ccBLANK && next != '/') {
            curpos++;
            curchar = next;
            readpos = curpos + 1;
            colno++;
            return;
        }
    }
    int p = curpos;
    int col = colno;
    while (p < srclen) {
        int c = srcbuf[p];
        int q; // where a run of blanks or a comment ends
        if (c == '\n') {
            lineno++;
            // The line feed itself is column 0; the next byte is column 1.
            col = 0;
            if (p + 1 < srclen) col = 1;
            p++;
            continue;
        }
        if (charclass[c] == ccBLANK) {
            q = p + 1;
            while (q < srclen && charclass[srcbuf[q]] == ccBLANK && srcbuf[q] != '\n')
                q++;
        } else if (c == '/' && p + 1 < srclen && srcbuf[p + 1] == '/') {
            const void *nl = memchr(srcbuf + p, '\n', srclen - p);
            q = nl ? (int)((const unsigned char *)nl - srcbuf) : srclen;
        } else {
            break;
        }
        // As moveto: past the end of input the column stays that of the last byte.
        col += (q < srclen ? q : srclen - 1) - p;
        p = q;
    }
    colno = col;
    curpos = p < srclen ? p : srclen;
    curchar = p < srclen ? srcbuf[p] : EOI_CHAR;
    readpos = p < srclen ? p + 1 : srclen;
}

// skipname, skipdigits: move past the run of name characters or digits at curchar. The
// zero byte after the input stops both runs.
static int namechar(int c) { return charclass[c] == ccLETTER || charclass[c] == ccDIGIT; }

static void skipname() {
    int p = curpos;
    while (namechar(srcbuf[p]))
        p++;
    moveto(p);
}

static void skipdigits() {
    int p = curpos;
    while (charclass[srcbuf[p]] == ccDIGIT)
        p++;
    moveto(p);
}

static void tokenend(int end);

// A text refused here has its span for -W: an empty string both quotes (or its one quote at
// the end of input), a long one its text.
static void settokentext(int from, int n) {
    if (n == 0) {
        tokenend(from < srclen ? from + 1 : from);
        failplain("lex error token length = 0\n", "");
    }
    if (n >= TEXT_SIZE) {
        tokenend(from + n);
        failplain("error token too long > 256 char\n", "");
    }
    // Whole 8-byte pieces: the last may take bytes past the token (never past tokentext,
    // since n < TEXT_SIZE, a multiple of 8), which the NUL then cuts off.
    for (int i = 0; i < n; i += 8)
        memcpy(tokentext + i, srcbuf + from + i, 8);
    tokentext[n] = 0;
}

// setfixed: the token is the n characters from tokenstart; curchar becomes the one after.
static void setfixed(int code, int n) {
    tokencode = code;
    readpos = tokenstart + n;
    colno = tokencol + n - 1;
    fetch();
}

static int byteat(int p) { return p < srclen ? srcbuf[p] : EOI_CHAR; }

// A keyword needs all its letters and then a character that cannot continue a name.
static int matchword(const char *word) {
    int n = (int)strlen(word);
    for (int i = 0; i < n; i++)
        if (byteat(tokenstart + i) != (unsigned char)word[i]) return 0;
    int after = charclass[byteat(tokenstart + n)];
    return after != ccLETTER && after != ccDIGIT;
}

// Operators by their first character: the one-character code, and for = & | ! < > the
// second character and code of the two-character form. 0 where no operator starts.
// which: 1 for the one-character codes, 2 for the second characters, 3 for the two-character
// codes.
static constexpr std::array<unsigned char, EOI_CHAR + 1> optable(int which) {
    const char single[] = "*/-+,;()[]{}";
    const int singlecode[] = {tkSTAR,   tkSLASH,  tkMINUS,    tkPLUS,     tkCOMMA,  tkSEMI,
                              tkLPAREN, tkRPAREN, tkLBRACKET, tkRBRACKET, tkLBRACE, tkRBRACE};
    const char pairs[] = "=&|!<>";
    const char pairsecond[] = "=&|==="; // "==" "&&" "||" "!=" "<=" ">="
    const int onecode[] = {tkEQ, tkAMP, tkBAR, tkBANG, tkLT, tkGT};
    const int twocode[] = {tkEQEQ, tkANDAND, tkOROR, tkNE, tkLE, tkGE};
    std::array<unsigned char, EOI_CHAR + 1> t{};
    if (which == 1)
        for (int k = 0; single[k]; k++)
            t[(unsigned char)single[k]] = (unsigned char)singlecode[k];
    for (int k = 0; pairs[k]; k++) {
        int v = which == 1 ? onecode[k] : which == 2 ? pairsecond[k] : twocode[k];
        t[(unsigned char)pairs[k]] = (unsigned char)v;
    }
    return t;
}
static constexpr auto opcode1 = optable(1), opsecond = optable(2), opcode2 = optable(3);

static int matchfixed() {
    int c = curchar;
    if (int code = opcode1[c]) {
        if (opsecond[c] && byteat(tokenstart + 1) == opsecond[c])
            setfixed(opcode2[c], 2);
        else
            setfixed(code, 1);
        return 1;
    }
    // Each keyword has a first letter of its own.
    const char *word;
    int code;
    switch (c) {
    case 'e': word = "else", code = tkELSE; break;
    case 'i': word = "if", code = tkIF; break;
    case 'p': word = "print", code = tkPRINT; break;
    case 'r': word = "return", code = tkRETURN; break;
    case 'w': word = "while", code = tkWHILE; break;
    default: return 0;
    }
    if (!matchword(word)) return 0;
    setfixed(code, (int)strlen(word));
    return 1;
}

const char *sourcetext() { return (const char *)srcbuf; }
int sourcelen() { return srclen; }

// tokenend: the line and column of the token's last byte, tokenstart..end-1. Only a string
// literal holds line breaks; its last byte may be one (an unclosed literal at the end).
static void tokenend(int end) {
    scanendline = lineno;
    scanendcol = tokencol + (end - 1 - tokenstart);
    if (scanline == lineno) return;
    int last = end - 1;
    if (srcbuf[last] == '\n') scanendline--;
    int p = last;
    while (p > 0 && srcbuf[p - 1] != '\n')
        p--;
    scanendcol = last - p + 1;
}

void scantoken() {
    skipblanks();
    tokencol = colno;
    scanline = lineno;
    if (curchar == EOI_CHAR) {
        tokencode = tkEOF;
        scanline = scanendline = scanendcol = 0; // no text: no position
        return;
    }
    tokenstart = curpos;
    if (matchfixed()) {
        tokenend(curpos);
        return;
    }
    switch (charclass[curchar]) {
    case ccLETTER:
        skipname();
        settokentext(tokenstart, curpos - tokenstart);
        tokencode = tkIDEN;
        break;
    case ccDIGIT:
        skipdigits();
        settokentext(tokenstart, curpos - tokenstart);
        tokencode = tkNUMBER;
        break;
    case ccQUOTE: {
        int line = lineno;
        fetch();
        while (curchar != '"' && curchar != EOI_CHAR) {
            if (curchar == '\n') linebreak();
            fetch();
        }
        settokentext(tokenstart + 1, curpos - tokenstart - 1);
        if (warnflag && curchar == EOI_CHAR) keepunclosed(line, tokencol);
        fetch();
        tokencode = tkSTRING;
        break;
    }
    default:
        // Not consumed: every later scan meets the same character again.
        tokencode = tkOTHER;
        tokenend(tokenstart + 1);
        return;
    }
    tokenend(curpos);
}
