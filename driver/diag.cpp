// The shared output stream, and the diagnostics printed through it: the framed error line,
// the unframed lines, and the parser's two checks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/tokens.h"
#include "warn/hooks.h"
#include "output/mapformat.h"

char outbuf[OUTBUF_SIZE];
int outlen;
FILE *out = stdout;
// A failed write to the current target, kept until the target changes, since the buffer is
// also flushed from places that cannot stop to report it.
static int outfailed;

uint64_t outhash;
int outhashing;

static void fold(const char *s, size_t n) { outhash = maphash(outhash, s, n); }

int outflush() {
    if (outhashing) fold(outbuf, outlen);
    if (outlen > 0 && fwrite(outbuf, 1, outlen, out) != (size_t)outlen) outfailed = 1;
    outlen = 0;
    if (fflush(out) != 0) outfailed = 1;
    return outfailed ? -1 : 0;
}

void outto(FILE *f) {
    outflush();
    out = f;
    outfailed = 0;
}

// Byte by byte into the buffer: the texts are mostly names of a few characters, for which
// strlen and memcpy cost more than the copy.
void outtext(const char *s) {
    char *o = outbuf + outlen;
    for (; *s; s++) {
        if (o == outbuf + OUTBUF_SIZE) {
            outlen = OUTBUF_SIZE;
            outflush();
            o = outbuf;
        }
        *o++ = *s;
    }
    outlen = (int)(o - outbuf);
}

void outmem(const char *s, size_t n) {
    if (outlen + n > OUTBUF_SIZE) {
        outflush();
        if (n > OUTBUF_SIZE) {
            if (outhashing) fold(s, n);
            if (fwrite(s, 1, n, out) != n) outfailed = 1;
            return;
        }
    }
    memcpy(outbuf + outlen, s, n);
    outlen += (int)n;
}

// The listing and the object file are mostly numbers: a format string per number was
// most of the compiler's run time, so the digits go straight into the buffer.
void outdec(int32_t v) {
    if (outlen + 11 > OUTBUF_SIZE) outflush();
    outlen = (int)(putdec(outbuf + outlen, v) - outbuf);
}

// The error line ends the output: whatever was printed before it comes out first.
void fatal(const char *msg) {
    outto(stdout);
    outtext("line ");
    outdec(lineno);
    outtext(" near '");
    outtext(tokentext);
    outtext("' : ");
    outtext(msg);
    outtext("\n");
    outflush();
    if (warnflag) errordiag(msg);
    exit(-1);
}

// fmt holds at most one %s, replaced by text.
void failplain(const char *fmt, const char *text) {
    int cause = errno; // why a file could not be opened or written, for -W
    outto(stdout);
    const char *hole = strstr(fmt, "%s");
    for (const char *p = fmt; *p; p++) {
        if (p == hole) {
            outtext(text);
            p++;
        } else {
            outch(*p);
        }
    }
    outflush();
    if (warnflag) {
        errno = cause;
        errorplain(fmt, text);
    }
    exit(-1);
}

// A ")" or "]" closes the group the parser opened for it, which the error of a missing one
// names under -W.
void expect(int code, const char *msg) {
    if (tokencode != code) fatal(msg);
    if (warnflag && (code == tkRPAREN || code == tkRBRACKET)) groupclose();
}

void checksyntax(int flag, int what) {
    if (flag) return;
    errwhat = what;
    fatal("syntax");
}
