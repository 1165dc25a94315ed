// The source reader and the scanner: characters to raw tokens, with line and column counts.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"

int tokencode;
char tokentext[TEXT_SIZE];
int lineno = 1;
int tokencol = 1;

// One byte more than the limit is read, so that a file that is too long is told from one
// that fits; the 8 bytes after that let token texts be copied 8 bytes at a time.
constexpr int SRC_READ = MAX_SOURCE + 1;
static unsigned char srcbuf[SRC_READ + 8];
static int srclen; // end of input
static int curpos; // position of the next byte to scan (srclen at the end of input)
static int colno;  // column of the byte at curpos; at the end, that of the last byte

enum : unsigned char { ccBLANK, ccLETTER, ccDIGIT, ccQUOTE, ccOTHER };

// Classes by byte value. Bytes 128..254 are blanks; 255 is an ordinary unrecognised
// character. A table rather than a pointer to one: the scanner reads it for every byte.
static unsigned char charclass[256];

static int makeclasses() {
    for (int c = 0; c < 256; c++) {
        if (c <= 32 || (c >= 128 && c <= 254))
            charclass[c] = ccBLANK;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            charclass[c] = ccLETTER;
        else if (c >= '0' && c <= '9')
            charclass[c] = ccDIGIT;
        else if (c == '"')
            charclass[c] = ccQUOTE;
        else
            charclass[c] = ccOTHER;
    }
    return 1;
}
[[maybe_unused]] static int classesready = makeclasses();

void readsource(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) failplain("cannot open : %s\n", path);
    size_t n = fread(srcbuf, 1, SRC_READ, f);
    int bad = ferror(f);
    fclose(f);
    if (bad) failplain("cannot open : %s\n", path);
    if (n > MAX_SOURCE) failplain("source too long : %s\n", path);
    srclen = (int)n;
    srcbuf[srclen] = 0; // ends every run of name characters or digits
    colno = srclen > 0 ? 1 : 0;
}

static void settokentext(int from, int n) {
    if (n == 0) failplain("lex error token length = 0\n", "");
    if (n >= TEXT_SIZE) failplain("error token too long > 256 char\n", "");
    // Whole 8-byte pieces: the last may take bytes past the token (never past tokentext,
    // since n < TEXT_SIZE, a multiple of 8), which the NUL then cuts off.
    for (int i = 0; i < n; i += 8)
        memcpy(tokentext + i, srcbuf + from + i, 8);
    tokentext[n] = 0;
}

// Operators by their first character: the one-character code, and for = & | ! < > the
// second character and code of the two-character form. 0 where no operator starts.
static int opcode1[256], opsecond[256], opcode2[256];

static int makeoptable() {
    static const char single[] = "*/-+,;()[]{}";
    static const int singlecode[] = {tkSTAR,     tkSLASH,    tkMINUS,  tkPLUS,
                                     tkCOMMA,    tkSEMI,     tkLPAREN, tkRPAREN,
                                     tkLBRACKET, tkRBRACKET, tkLBRACE, tkRBRACE};
    static const char pairs[] = "=&|!<>";
    static const char pairsecond[] = "=&|==="; // "==" "&&" "||" "!=" "<=" ">="
    static const int onecode[] = {tkEQ, tkAMP, tkBAR, tkBANG, tkLT, tkGT};
    static const int twocode[] = {tkEQEQ, tkANDAND, tkOROR, tkNE, tkLE, tkGE};
    for (int k = 0; single[k]; k++)
        opcode1[(unsigned char)single[k]] = singlecode[k];
    for (int k = 0; pairs[k]; k++) {
        unsigned char c = pairs[k];
        opcode1[c] = onecode[k];
        opsecond[c] = pairsecond[k];
        opcode2[c] = twocode[k];
    }
    return 1;
}
[[maybe_unused]] static int optableready = makeoptable();

// A keyword is a name that is all of one of these words: each has a first letter of its own.
struct keyword {
    const char *word;
    int len, code;
};
static const keyword *keywordat(int c) {
    static const keyword e = {"else", 4, tkELSE}, i = {"if", 2, tkIF}, p = {"print", 5, tkPRINT},
                         r = {"return", 6, tkRETURN}, w = {"while", 5, tkWHILE};
    switch (c) {
    case 'e': return &e;
    case 'i': return &i;
    case 'p': return &p;
    case 'r': return &r;
    case 'w': return &w;
    default: return nullptr;
    }
}

// The whole token is scanned on locals, the position p and the column col of the byte at
// p, which are stored back once: a call per character was most of the scanner's cost.
// Past the end of input the column stays that of the last byte.
void scantoken() {
    int p = curpos;
    int col = colno;
    // Blanks and comments first: they are most of a source's bytes.
    while (p < srclen) {
        int c = srcbuf[p];
        int q; // where a run of blanks or a comment ends
        if (c == '\n') {
            lineno++;
            // The line feed itself is column 0; the next byte is column 1.
            col = p + 1 < srclen ? 1 : 0;
            p++;
            continue;
        }
        if (charclass[c] == ccBLANK) {
            q = p + 1;
            while (q < srclen && charclass[srcbuf[q]] == ccBLANK && srcbuf[q] != '\n')
                q++;
        } else if (c == '/' && srcbuf[p + 1] == '/') { // the zero byte at srclen is no '/'
            const void *nl = memchr(srcbuf + p, '\n', srclen - p);
            q = nl ? (int)((const unsigned char *)nl - srcbuf) : srclen;
        } else {
            break;
        }
        col += (q < srclen ? q : srclen - 1) - p;
        p = q;
    }
    tokencol = col;
    if (p >= srclen) {
        curpos = srclen;
        colno = col;
        tokencode = tkEOF;
        return;
    }
    int start = p;
    int c = srcbuf[p];
    if (int code = opcode1[c]) {
        // The zero byte at srclen matches no second character.
        if (opsecond[c] && srcbuf[p + 1] == opsecond[c]) {
            tokencode = opcode2[c];
            p += 2;
        } else {
            tokencode = code;
            p += 1;
        }
    } else {
        switch (charclass[c]) {
        case ccLETTER: {
            // The zero byte at srclen ends the name.
            p++;
            while (charclass[srcbuf[p]] == ccLETTER || charclass[srcbuf[p]] == ccDIGIT)
                p++;
            const keyword *k = keywordat(c);
            if (k && p - start == k->len && memcmp(srcbuf + start, k->word, k->len) == 0) {
                tokencode = k->code;
            } else {
                settokentext(start, p - start);
                tokencode = tkIDEN;
            }
            break;
        }
        case ccDIGIT:
            p++;
            while (charclass[srcbuf[p]] == ccDIGIT)
                p++;
            settokentext(start, p - start);
            tokencode = tkNUMBER;
            break;
        case ccQUOTE:
            // Byte by byte, counting line breaks; an unended string runs to the end of input.
            if (++p < srclen) col++;
            while (p < srclen && srcbuf[p] != '"') {
                if (srcbuf[p] == '\n') {
                    lineno++;
                    col = 0;
                }
                if (++p < srclen) col++;
            }
            settokentext(start + 1, p - start - 1);
            if (p < srclen && ++p < srclen) col++;
            curpos = p < srclen ? p : srclen;
            colno = col;
            tokencode = tkSTRING;
            return;
        default:
            // Not consumed: every later scan meets the same character again.
            curpos = p;
            colno = col;
            tokencode = tkOTHER;
            return;
        }
    }
    // As for a blank run: past the end of input the column stays that of the last byte.
    col += (p < srclen ? p : srclen - 1) - start;
    curpos = p < srclen ? p : srclen;
    colno = col;
}
