// Diagnostics on standard error in the form compilers use, the source line and carets under
// the span, and the closest known name for a misspelt one.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "warn/warn.h"

struct diagrec {
    int kind;
    int line, col;                // where it is, in its first line
    int line1, col1, line2, col2; // the span under which the carets go
    int text;                     // offset in diagtext
    int seq;  // order of arrival, which decides between diagnostics at one place
    int lead; // the diagnostic a note belongs to and is printed after; itself for others
};
static diagrec diags[DIAG_SIZE]; // 1..ndiags
static int ndiags;
static int nlost; // diagnostics that did not fit
static char diagtext[DIAGTEXT_SIZE];
static int diagtextlen;
static int lastlead; // the diagnostic a note given now belongs to

void diag(int kind, span at, const char *text) { diagpoint(kind, at, at, text); }

void diagpoint(int kind, span at, span s, const char *text) {
    int n = (int)strlen(text) + 1;
    if (s.line == 0) s = at;
    if (ndiags + 1 >= DIAG_SIZE || diagtextlen + n > DIAGTEXT_SIZE) {
        nlost++;
        return;
    }
    // A note follows the diagnostic it explains; a note with nothing before it leads itself.
    ndiags++;
    if (kind != dgNOTE || lastlead == 0) lastlead = ndiags;
    diags[ndiags] = {kind,      at.line,  at.col,      s.line, s.col,
                     s.endline, s.endcol, diagtextlen, ndiags, lastlead};
    memcpy(diagtext + diagtextlen, text, n);
    diagtextlen += n;
}

// One diagnostic is built here and written in one piece. A source line is at most the whole
// source; the caret line is as long; the rest is the path and the text.
static char dbuf[2 * MAX_SOURCE + 4096];
static int dlen;

static void dput(const char *s, int n) {
    n = std::min(n, (int)sizeof dbuf - dlen);
    memcpy(dbuf + dlen, s, n);
    dlen += n;
}
static void dputs(const char *s) { dput(s, (int)strlen(s)); }
static void dputc(char c) { dput(&c, 1); }

// sourceline: the text of source line `line` without its line break (nor a carriage return
// before it), and its length; -1 past the last line.
static int sourceline(int line, const unsigned char **text) {
    const unsigned char *src = (const unsigned char *)sourcetext();
    int len = sourcelen(), p = 0;
    if (line < 1) return -1;
    for (int l = 1; l < line; l++) {
        const void *nl = memchr(src + p, '\n', len - p);
        if (!nl) return -1;
        p = (int)((const unsigned char *)nl - src) + 1;
    }
    const void *nl = memchr(src + p, '\n', len - p);
    int end = nl ? (int)((const unsigned char *)nl - src) : len;
    if (end > p && src[end - 1] == '\r') end--;
    *text = src + p;
    return end - p;
}

int spanoffset(span s) {
    const unsigned char *text;
    if (sourceline(s.line, &text) < 0) return 0;
    return (int)(text - (const unsigned char *)sourcetext()) + s.col - 1;
}

const char *spantext(span s) {
    static char buf[TEXT_SIZE];
    const unsigned char *text;
    int n = sourceline(s.line, &text);
    int from = s.col - 1, to = s.endline == s.line ? s.endcol : n;
    if (n < 0 || from < 0 || from > n) return "";
    if (to > n) to = n;
    if (to - from >= TEXT_SIZE) to = from + TEXT_SIZE - 1;
    memcpy(buf, text + from, to - from);
    buf[to - from] = 0;
    return buf;
}

static const char *const kindname[] = {"warning", "error", "note"};

// The source line after a fixed indent, then the carets: the blanks before the span copy the
// line's tabs, so that the carets stand under it however tabs are shown, and a character of
// several bytes in UTF-8 takes one place.
static void showline(const diagrec &d) {
    const unsigned char *text;
    int n = sourceline(d.line1, &text);
    if (n < 0) return;
    dputs("    ");
    dput((const char *)text, n);
    dputs("\n    ");
    int last = d.line2 == d.line1 ? d.col2 : n;
    if (last < d.col1) last = d.col1;
    for (int c = 1; c <= last; c++) {
        int b = c <= n ? text[c - 1] : ' ';
        // A continuation byte of a UTF-8 character has no place of its own; a byte of that
        // range after a plain one begins no character and keeps its place.
        if (b >= 0x80 && b < 0xC0 && c > 1 && text[c - 2] >= 0x80) continue;
        if (c < d.col1)
            dputc(b == '\t' ? '\t' : ' ');
        else
            dputc('^');
    }
    dputc('\n');
}

void printdiags(const char *path) {
    static int order[DIAG_SIZE];
    for (int i = 1; i <= ndiags; i++)
        order[i] = i;
    // Source order of the leading diagnostics, line 0 (the whole file) first, and at one
    // place in order of arrival; each note after the diagnostic it belongs to.
    std::sort(order + 1, order + ndiags + 1, [](int a, int b) {
        const diagrec &x = diags[diags[a].lead], &y = diags[diags[b].lead];
        if (x.line != y.line) return x.line < y.line;
        if (x.col != y.col) return x.col < y.col;
        if (x.seq != y.seq) return x.seq < y.seq;
        return diags[a].seq < diags[b].seq;
    });
    char num[32];
    for (int i = 1; i <= ndiags; i++) {
        const diagrec &d = diags[order[i]];
        dlen = 0;
        dputs(path);
        if (d.line > 0) {
            snprintf(num, sizeof num, ":%d:%d", d.line, d.col);
            dputs(num);
        }
        dputs(": ");
        dputs(kindname[d.kind]);
        dputs(": ");
        dputs(diagtext + d.text);
        dputc('\n');
        if (d.line1 > 0) showline(d);
        fwrite(dbuf, 1, dlen, stderr);
    }
    if (nlost > 0) fprintf(stderr, "%s: %d more diagnostics not shown\n", path, nlost);
    fflush(stderr);
    ndiags = 0;
    lastlead = 0;
    nlost = 0;
    diagtextlen = 0;
}

// The optimal string alignment distance, cut off at 3: insertions, deletions, changes and
// swaps of two neighbours each count one, so "coutn" is one from "count".
static int distance(const char *a, const char *b) {
    int n = (int)strlen(a), m = (int)strlen(b);
    if (n > NAME_MAX_LEN || m > NAME_MAX_LEN || n - m > 2 || m - n > 2) return 3;
    int d[NAME_MAX_LEN + 1][NAME_MAX_LEN + 1];
    for (int i = 0; i <= n; i++)
        d[i][0] = i;
    for (int j = 0; j <= m; j++)
        d[0][j] = j;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= m; j++) {
            int v = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::min(v, d[i - 2][j - 2] + 1);
            d[i][j] = v;
        }
    return std::min(d[n][m], 3);
}

static const char *nearname;
static const char *nearcand;
static int neard;

void nearstart(const char *name) {
    nearname = name;
    nearcand = nullptr;
    neard = 3;
}

// One letter away for a name of two to four characters, two for a longer one; a name of one
// character is near nothing (i and j are different names, not a typing slip).
void nearto(const char *candidate) {
    int len = (int)strlen(nearname);
    int most = len < 2 ? 0 : len < 5 ? 1 : 2;
    if (strcmp(candidate, nearname) == 0) return;
    int d = distance(nearname, candidate);
    if (d <= most && d < neard) {
        neard = d;
        nearcand = candidate;
    }
}

const char *nearbest() { return nearcand; }
