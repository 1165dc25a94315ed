#!/bin/bash
# Golden test runner. A case is either files, tests/golden/FEATURE/CASE.src with expectations
# beside it:
#   CASE.out     exact standard output of `compile CASE.src`
#   CASE.status  exit status (absent: 0)
#   CASE.obj     exact object file (absent: none may be written)
#   CASE.tok     exact token stream of the layout rule (only checked when present)
#   CASE.err     exact standard error of `compile CASE.src -W` (absent: nothing)
#   CASE.map     exact map of source positions of `compile CASE.src -g` (only checked when
#                present)
# or a row of a table, tests/golden/FEATURE/NAME.cases, for the cases that differ in a line or
# two and write no object file (an error stops compile before the object file):
#   === CASE                 the case's name
#   ...                      its source lines, exactly (a final line break is implied)
#   --- status N             its exit status
#   ...                      the exact standard output, up to the next "===" (blank lines
#                            at the end of a row only separate it from the next)
#   --- with -W              (when there is any) then the exact standard error of
#   ...                      `compile CASE.src -W`, up to the next "===" likewise
# Lines before the first "===" describe the table. A row runs as CASE.src like a file case.
# Every case also runs as `compile CASE.src -g`: standard output, exit status and object file
# must be the very same, and a map is written exactly when an object file is, which mapcheck
# (built beside TOKDUMP) checks against the source and the object file.
# And as `compile CASE.src -W`, which adds to standard error only: standard output, exit status
# and object file must be the very same.
# Usage: golden.sh COMPILE TOKDUMP GOLDENDIR [--update]
#        golden.sh --source TABLE CASE      prints the source of one row of a table
# --update rewrites the expectations from what the tools print now (review the diff!).
set -u
self=$(realpath "$0")

# Splits TABLE into OUTDIR/CASE.src, CASE.out and CASE.status, and lists the case names.
split_table() {
    awk -v out="$2" '
        function flush() { if (name != "") { close(src); close(expf); print name } }
        function bad(why) { printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"; err = 1; exit }
        /^=== / {
            if (name != "" && part == "src") bad("no \"--- status\" line in " name)
            flush(); name = substr($0, 5)
            if (name !~ /^[A-Za-z0-9_]+$/) bad("not a case name: " name)
            if (name in seen) bad("case " name " twice")
            seen[name] = 1; part = "src"; src = out "/" name ".src"; expf = out "/" name ".out"
            printf "" > src; printf "" > expf; blanks = 0; next
        }
        name == "" { next }
        part == "src" && /^--- status [0-9]+$/ {
            part = "out"; print $3 > (out "/" name ".status"); close(out "/" name ".status"); next
        }
        part == "src" { print > src; next }
        part == "out" && /^--- with -W$/ {
            close(expf); part = "err"; expf = out "/" name ".err"; printf "" > expf; blanks = 0; next
        }
        /^$/ { blanks++; next }
        { for (; blanks > 0; blanks--) print "" > expf; print > expf }
        END {
            if (err) exit 1
            if (name != "" && part == "src") bad("no \"--- status\" line in " name)
            flush()
        }' "$1"
}

# Writes TABLE anew with each row's status and outputs taken from RESULTS/CASE/{status,
# stdout} and RESULTS/CASE/w/stderr.
rewrite_table() {
    awk -v res="$2" '
        function emit(   f, line, n) {
            f = res "/" name "/status"; getline line < f; close(f); print "--- status " line
            f = res "/" name "/stdout"; while ((getline line < f) > 0) print line; close(f)
            f = res "/" name "/w/stderr"; n = 0
            while ((getline line < f) > 0) { if (n++ == 0) print "--- with -W"; print line }
            close(f)
            print ""
        }
        /^=== / { name = substr($0, 5); part = "src"; print; next }
        name == "" { print; next }
        part == "src" && /^--- status [0-9]+$/ { part = "out"; emit(); next }
        part == "src" { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}

if [ "${1:-}" = --source ]; then
    tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
    split_table "$2" "$tmp" >/dev/null && [ -f "$tmp/$3.src" ] && cat "$tmp/$3.src"
    exit
fi

compile=$(realpath "$1"); tokdump=$(realpath "$2"); root=$(realpath "$3"); update=${4:-}
mapcheck=$(dirname "$tokdump")/mapcheck
[ -x "$mapcheck" ] || { echo "golden: no mapcheck beside $tokdump"; exit 1; }
pass=0; fail=0
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# Every case as "STEM TABLE" (TABLE is - for a file case), sorted by stem.
list=$work/list
(cd "$root" && find . -name '*.src' | sed 's|^\./||; s|\.src$| -|') >"$list"
for table in $(cd "$root" && find . -name '*.cases' | sed 's|^\./||' | sort); do
    feature=$(dirname "$table"); rows=$work/rows/$feature; mkdir -p "$rows"
    names=$(split_table "$root/$table" "$rows") || { fail=$((fail + 1)); echo "FAIL $table"; continue; }
    for n in $names; do echo "$feature/$n $table"; done >>"$list"
    echo "$table" >>"$work/tables"
done
sort -o "$list" "$list"
for stem in $(cut -d' ' -f1 "$list" | uniq -d); do
    fail=$((fail + 1)); echo "FAIL $stem: a case of that name is both a file and a row, or in two tables"
done

while read -r stem table; do
    case=$(basename "$stem"); dir="$work/run/$stem"; mkdir -p "$dir"
    if [ "$table" = - ]; then exp="$root/$stem"; else exp="$work/rows/$stem"; fi
    cp "$exp.src" "$dir/$case.src"
    (cd "$dir" && "$compile" "$case.src" >stdout 2>stderr; echo $? >status)
    mkdir "$dir/w"; cp "$exp.src" "$dir/w/$case.src"
    (cd "$dir/w" && "$compile" "$case.src" -W >stdout 2>stderr; echo $? >status)
    gdir="$dir/g"; mkdir -p "$gdir"; cp "$exp.src" "$gdir/$case.src"
    (cd "$gdir" && "$compile" "$case.src" -g >stdout 2>stderr; echo $? >status)
    if [ -f "$exp.tok" ]; then
        (cd "$dir" && "$tokdump" "$case.src" >tokens 2>&1)
    fi
    msg=""
    if [ "$update" = --update ]; then
        cp "$dir/stdout" "$exp.out"
        if [ "$(cat "$dir/status")" = 0 ] && [ "$table" = - ]; then rm -f "$exp.status"; else cp "$dir/status" "$exp.status"; fi
        if [ "$table" != - ]; then
            [ -e "$dir/$case.obj" ] && msg+="it writes an object file now: make it a case of its own files"$'\n'
        elif [ -f "$dir/$case.obj" ]; then cp "$dir/$case.obj" "$exp.obj"; else rm -f "$exp.obj"; fi
        [ -f "$exp.tok" ] && cp "$dir/tokens" "$exp.tok"
        if [ "$table" = - ]; then
            if [ -s "$dir/w/stderr" ]; then cp "$dir/w/stderr" "$exp.err"; else rm -f "$exp.err"; fi
        fi
        [ -f "$exp.map" ] && [ -f "$gdir/$case.map" ] && cp "$gdir/$case.map" "$exp.map"
    fi
    want=0; [ -f "$exp.status" ] && want=$(cat "$exp.status")
    [ "$(cat "$dir/status")" = "$want" ] || msg+="exit status $(cat "$dir/status"), expected $want"$'\n'
    [ -s "$dir/stderr" ] && msg+="standard error is not empty:"$'\n'"$(head -20 "$dir/stderr")"$'\n'
    d=$(diff -u --label expected --label actual "$exp.out" "$dir/stdout") || msg+="standard output differs:"$'\n'"$d"$'\n'
    if [ -f "$exp.obj" ]; then
        if [ -f "$dir/$case.obj" ]; then
            d=$(diff -u --label expected --label actual "$exp.obj" "$dir/$case.obj") || msg+="object file differs:"$'\n'"$d"$'\n'
        else msg+="no object file written"$'\n'; fi
    elif [ -e "$dir/$case.obj" ]; then msg+="an object file was written, none expected"$'\n'; fi
    if [ -f "$exp.tok" ]; then
        d=$(diff -u --label expected --label actual "$exp.tok" "$dir/tokens") || msg+="token stream differs:"$'\n'"$d"$'\n'
    fi
    for f in stdout stderr status; do
        cmp -s "$dir/$f" "$gdir/$f" || msg+="with -g, $f differs"$'\n'
    done
    if [ -f "$dir/$case.obj" ]; then
        cmp -s "$dir/$case.obj" "$gdir/$case.obj" || msg+="with -g, the object file differs"$'\n'
        if [ -f "$gdir/$case.map" ]; then
            m=$("$mapcheck" "$exp.src" "$gdir/$case.obj" "$gdir/$case.map") || msg+="$m"$'\n'
        else msg+="with -g, no map written"$'\n'; fi
    else
        [ -e "$gdir/$case.obj" ] && msg+="with -g, an object file was written"$'\n'
        [ -e "$gdir/$case.map" ] && msg+="with -g, a map was written without an object file"$'\n'
    fi
    if [ -f "$exp.map" ]; then
        d=$(diff -u --label expected --label actual "$exp.map" "$gdir/$case.map") || msg+="map differs:"$'\n'"$d"$'\n'
    fi
    cmp -s "$dir/stdout" "$dir/w/stdout" || msg+="with -W, standard output differs"$'\n'
    cmp -s "$dir/status" "$dir/w/status" || msg+="with -W, exit status $(cat "$dir/w/status")"$'\n'
    if [ -e "$dir/$case.obj" ] || [ -e "$dir/w/$case.obj" ]; then
        cmp -s "$dir/$case.obj" "$dir/w/$case.obj" || msg+="with -W, the object file differs"$'\n'
    fi
    if [ -f "$exp.err" ]; then
        d=$(diff -u --label expected --label actual "$exp.err" "$dir/w/stderr") || msg+="standard error with -W differs:"$'\n'"$d"$'\n'
    elif [ -s "$dir/w/stderr" ]; then
        msg+="with -W, standard error is not empty:"$'\n'"$(head -20 "$dir/w/stderr")"$'\n'
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $stem"
    else
        fail=$((fail + 1)); echo "FAIL $stem$([ "$table" = - ] || echo " (a row of $table)")"; printf '%s' "$msg" | sed 's/^/    /'
        if [ "$table" = - ]; then
            echo "    reproduce: cd $(dirname "$root/$stem") && $compile $case.src [-W]"
        else
            echo "    reproduce: $self --source $root/$table $case >$case.src && $compile $case.src [-W]"
        fi
    fi
done <"$list"

if [ "$update" = --update ] && [ -f "$work/tables" ]; then
    for table in $(cat "$work/tables"); do
        rewrite_table "$root/$table" "$work/run/$(dirname "$table")"
    done
fi
echo "golden: $pass passed, $fail failed"
[ "$fail" = 0 ]
