#!/bin/bash
# stackgrade's golden tests, byte for byte through the real binary, run in tests/grade:
# - golden/NAME.args: the arguments of a run; NAME.out its exact standard output, NAME.err
#   its standard error (absent: none), NAME.status its exit status (absent: 0);
# - malformed.table: cases files that must be refused, each row "@@@ NAME", the file's
#   lines, "@@@ says" and the exact line on standard error (status 2, nothing on standard
#   output); a row's file is NAME.cases;
# - save/: --save on a copy of each NAME.cases with the model solution, the file written
#   against NAME.saved and what it said against NAME.said (and NAME.status);
# - the complete example of docs/stackgrade.md against the files it shows;
# - nothing written beside the submissions.
# --update writes what stackgrade prints now, right or wrong: read the diff before committing.
# Usage: golden.sh STACKGRADE ROOT [--update]
set -u
grade=$(realpath "$1"); root=$(realpath "$2"); update=${3:-}
here=$root/tests/grade
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0; n=0
bad() { echo "FAIL: $*"; fail=1; }
# same NAME EXPECTED ACTUAL: the file against what was made, or written with --update.
same() {
    if [ "$update" = --update ]; then
        if [ -s "$3" ] || [ -e "$2" ]; then cp "$3" "$2"; fi
        return
    fi
    if [ -e "$2" ]; then
        d=$(diff -u --label "expected $(basename "$2")" --label actual "$2" "$3") || bad "$1:"$'\n'"$d"
    elif [ -s "$3" ]; then
        bad "$1: unexpected output:"$'\n'"$(head -20 "$3")"
    fi
}

cd "$here" || exit 1
before=$(ls -AR stats)
for args in golden/*.args; do
    name=${args%.args}; n=$((n + 1))
    # shellcheck disable=SC2046 # the arguments, a word each
    "$grade" $(cat "$args") >"$work/out" 2>"$work/err"
    echo $? >"$work/status"
    same "$name" "$name.out" "$work/out"
    same "$name (standard error)" "$name.err" "$work/err"
    if [ "$update" = --update ]; then
        if [ "$(cat "$work/status")" = 0 ]; then rm -f "$name.status"; else cp "$work/status" "$name.status"; fi
    else
        want=0; [ -f "$name.status" ] && want=$(cat "$name.status")
        [ "$(cat "$work/status")" = "$want" ] || bad "$name: status $(cat "$work/status"), not $want"
    fi
    # Every run again in a scratch folder of its own, which must be gone after.
    mkdir "$work/tmp"
    # shellcheck disable=SC2046
    TMPDIR=$work/tmp "$grade" $(cat "$args") >/dev/null 2>&1
    [ -z "$(ls -A "$work/tmp")" ] || bad "$name: left $(ls -A "$work/tmp") in its scratch folder"
    rm -rf "$work/tmp"
done
[ "$(ls -AR stats)" = "$before" ] || bad "stackgrade wrote beside the submissions:"$'\n'"$(ls -AR stats)"

# The progress bar on a terminal, and only there (every run above had none on standard error).
script -qec "$grade stats/stats.cases stats/model.src stats/small.src" /dev/null >"$work/tty" 2>&1
grep -aq 'grading \[#\{30\}\] 2/2' "$work/tty" || bad "no progress bar on a terminal:"$'\n'"$(cat -A "$work/tty" | head -5)"
grep -aq '^== stats/small.src: 8 of 10 points' "$work/tty" || bad "no report on a terminal"

# The malformed cases files: each row its own file, refused with its line.
rows=0
awk -v dir="$work/rows" '
    BEGIN { system("mkdir -p " dir) }
    /^@@@ says$/ { out = dir "/" name ".says"; next }
    /^@@@ / { name = substr($0, 5); out = dir "/" name ".cases"; printf "" >out; next }
    { print >>out }' malformed.table
for says in "$work"/rows/*.says; do
    name=$(basename "$says" .says); rows=$((rows + 1))
    file=$work/rows/$name.cases
    # A row whose file must not end with a line break says so in its name.
    case $name in *-noeol) printf '%s' "$(cat "$file")" >"$file" ;; esac
    (cd "$work/rows" && "$grade" "$name.cases" "$here/stats/model.src" >"$work/out" 2>"$work/err")
    st=$?
    [ $st = 2 ] || bad "malformed $name: status $st, not 2"
    [ -s "$work/out" ] && bad "malformed $name: standard output: $(head -3 "$work/out")"
    d=$(diff -u --label "expected $name" --label actual "$says" "$work/err") || bad "malformed $name:"$'\n'"$d"
done
[ $rows -gt 0 ] || bad "no rows in malformed.table"
# The files a table cannot hold: empty, and binary.
for f in files/*.cases; do
    name=$(basename "$f" .cases); rows=$((rows + 1))
    "$grade" "$f" stats/model.src >"$work/out" 2>"$work/err"
    st=$?
    [ $st = 2 ] || bad "malformed $f: status $st, not 2"
    same "malformed $f" "files/$name.says" "$work/err"
done

# --save: each cases file filled from the model solution.
for c in save/*.cases; do
    name=${c%.cases}; n=$((n + 1))
    cp "$c" "$work/copy.cases"
    "$grade" --save "$work/copy.cases" stats/model.src >"$work/said" 2>&1
    echo $? >"$work/status"
    sed -i "s|$work/copy.cases|$(basename "$c")|g" "$work/said"
    same "$name (written)" "$name.saved" "$work/copy.cases"
    same "$name (said)" "$name.said" "$work/said"
    if [ "$update" = --update ]; then
        if [ "$(cat "$work/status")" = 0 ]; then rm -f "$name.status"; else cp "$work/status" "$name.status"; fi
    else
        want=0; [ -f "$name.status" ] && want=$(cat "$name.status")
        [ "$(cat "$work/status")" = "$want" ] || bad "$name: status $(cat "$work/status"), not $want"
    fi
    # A filled file grades the model solution with full marks.
    if [ "$(cat "$work/status")" = 0 ]; then
        "$grade" "$work/copy.cases" stats/model.src >"$work/out" 2>&1 || bad "$name: the model fails the file it filled:"$'\n'"$(cat "$work/out")"
    fi
done

# The complete example of the page: its cases file and its report are the test's own.
awk '/^```cases$/ { on = 1; next } /^```$/ { on = 0 } on' "$root/docs/stackgrade.md" >"$work/doc.cases"
awk '/^```report$/ { on = 1; next } /^```$/ { on = 0 } on' "$root/docs/stackgrade.md" >"$work/doc.report"
cmp -s "$work/doc.cases" stats/stats.cases || bad "docs/stackgrade.md's example is not tests/grade/stats/stats.cases"
cmp -s "$work/doc.report" golden/offbyone.out ||
    bad "docs/stackgrade.md's report is not golden/offbyone.out:"$'\n'"$(diff "$work/doc.report" golden/offbyone.out)"

[ $fail = 0 ] && echo "grade: $n runs and $rows malformed cases files as expected"
exit $fail
