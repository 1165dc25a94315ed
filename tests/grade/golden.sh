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

# The limits of a case are stackvm's options: what stackvm prints with them is what the
# turns exercise expects, or, for an error, what its report shows (golden/turns.out).
bin=$(dirname "$grade")
cp turns/talk.src "$work/"
(cd "$work" && "$bin/compile" talk.src -g >/dev/null) || bad "talk.src does not compile"
# Each row: a case, how stackvm's run is held to it, and stackvm's options for its limits.
while read -r name how opts; do
    # shellcheck disable=SC2086 # the options, a word each
    "$bin/stackvm" $opts "$work/talk.obj" >"$work/vm.out" 2>"$work/vm.err"
    awk -v n="$name" '$1 == "===" { on = $2 == n; out = 0; next }
        on && /^--- output$/ { out = 1; next } on && /^---/ { out = 0 } on && out && NF' turns/talk.cases >"$work/want"
    error=$(awk -v n="$name" '$1 == "===" { on = $2 == n } on && /^--- error / { print substr($0, 11) }' turns/talk.cases)
    case $how in
    output) cmp -s "$work/want" "$work/vm.out" && [ ! -s "$work/vm.err" ] ;;
    error) [[ $(head -1 "$work/vm.err") == "stackvm: $error at pc "* ]] ;;
    report) [[ $(cat golden/turns.out) == *"$(sed 's/^/           /' "$work/vm.err")"* ]] ;;
    load) grep -qxF "           the machine cannot load it: $(sed 's/^stackvm: //' "$work/vm.err")" golden/turns.out ;;
    esac || bad "turns case $name: stackvm $opts prints $(cat "$work/vm.out") and says $(cat "$work/vm.err")"
done <<'CASES'
default output
turn20 output --slice 20
turn7 output --slice 7
stack3 error --stack 3
steps50 report --max-steps 50
memory1100 load --memory 1100
CASES

# Ended by a signal while it grades (a program that would run for hours): the workers end,
# the scratch folder goes, and stackgrade ends by that signal.
mkdir "$work/sig"
TMPDIR=$work/sig "$grade" other/forever.cases stats/endless.src stats/endless.src >/dev/null 2>&1 &
pid=$!
for _ in $(seq 3000); do [ -n "$(ls -A "$work/sig")" ] && break; sleep 0.01; done
[ -n "$(ls -A "$work/sig")" ] || bad "no scratch folder made"
kill -TERM $pid; wait $pid; st=$?
[ $st = 143 ] || bad "stackgrade ended with status $st after SIGTERM, not 143"
[ -z "$(ls -A "$work/sig")" ] || bad "SIGTERM left $(ls -A "$work/sig") in the scratch folder"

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

# Every message a malformed file gets is in docs/stackgrade.md's list, word for word.
awk '/^```messages$/ { on = 1; next } /^```$/ { on = 0 } on' "$root/docs/stackgrade.md" >"$work/doc.messages"
for says in "$work"/rows/*.says files/*.says; do
    text=$(sed -E 's/^stackgrade: [^:]+:[0-9]+: //' "$says")
    grep -qxF -- "$text" "$work/doc.messages" || bad "docs/stackgrade.md does not list the message: $text"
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
