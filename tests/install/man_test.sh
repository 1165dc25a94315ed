#!/bin/bash
# The manual pages: each renders with groff's warnings as errors and through man -l without a
# warning, and has the sections a reader looks for.
# Usage: man_test.sh PAGE...
set -u
fail=0
bad() { echo "FAIL: $*"; fail=1; }
for page in "$@"; do
    name=$(basename "$page")
    err=$(groff -man -ww -z "$page" 2>&1) || bad "$name: groff failed"
    [ -z "$err" ] || bad "$name: groff warns:"$'\n'"$err"
    err=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null) || bad "$name: man -l failed"
    [ -z "$err" ] || bad "$name: man -l warns:"$'\n'"$err"
    sections="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS FILES EXAMPLES"
    [ "$name" = stackvm.1 ] && sections="$sections SERVICES DIAGNOSTICS"
    for s in $sections; do
        grep -q "^\.SH \"\?${s//_/ }\"\?$" "$page" || bad "$name: no section ${s//_/ }"
    done
done
[ $fail = 0 ] && echo "man: $# pages render cleanly"
exit $fail
