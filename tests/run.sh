#!/bin/bash
# Runs programs through compile and stackvm and compares what they do with what they say in
# their comments. Each tests/run/FEATURE/NAME.src holds, as comment lines anywhere:
#   // expect: TEXT    a line of standard output, exactly (every line ends with a line break)
#   // input: TEXT     a line of standard input
#   // status: N       stackvm's exit status (absent: 0)
#   // error: TEXT     stackvm's standard error line (absent: nothing on standard error)
#   // args: OPTIONS   options for stackvm, before the object file
#   // compile: OPTIONS  options for compile, after the source (-g: with the map beside)
#   // warning: L:C: TEXT, // note: L:C: TEXT  what compile -W says (checked by quiet.sh)
# The directive's text is what follows "NAME: " (or nothing, for an empty line).
# Usage: run.sh COMPILE STACKVM DIR|FILE...
set -u
self=$(realpath "$0")
compile=$(realpath "$1"); stackvm=$(realpath "$2"); shift 2
pass=0; fail=0
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# The text of every "// NAME:" line of FILE, one line each.
field() { sed -n "s|^[[:space:]]*// $1:\( \(.*\)\)\?\$|\2|p" "$2"; }

for src in $(for a in "$@"; do if [ -d "$a" ]; then find "$a" -name '*.src'; else echo "$a"; fi; done | sort); do
    src=$(realpath "$src"); name=$(basename "$src" .src)
    stem=$(basename "$(dirname "$src")")/$name
    dir="$work/$stem"; mkdir -p "$dir"; cp "$src" "$dir/$name.src"
    field expect "$src" >"$dir/want.out"
    field input "$src" >"$dir/input"
    field error "$src" >"$dir/want.err"
    want=$(field status "$src"); want=${want:-0}
    args=$(field args "$src")
    copts=$(field compile "$src")
    msg=""
    # shellcheck disable=SC2086 # the options are words
    (cd "$dir" && "$compile" "$name.src" $copts >compile.out 2>&1; echo $? >compile.status)
    if [ "$(cat "$dir/compile.status")" != 0 ] || [ ! -f "$dir/$name.obj" ]; then
        msg+="compile failed:"$'\n'"$(tail -3 "$dir/compile.out")"$'\n'
    else
        # shellcheck disable=SC2086 # the options are words
        (cd "$dir" && "$stackvm" $args "$name.obj" <input >out 2>err; echo $? >status)
        got=$(cat "$dir/status")
        [ "$got" = "$want" ] || msg+="exit status $got, expected $want"$'\n'
        d=$(diff -u --label expected --label actual "$dir/want.out" "$dir/out") ||
            msg+="standard output differs:"$'\n'"$d"$'\n'
        d=$(diff -u --label expected --label actual "$dir/want.err" "$dir/err") ||
            msg+="standard error differs:"$'\n'"$d"$'\n'
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $stem"
    else
        fail=$((fail + 1)); echo "FAIL $stem"; printf '%s' "$msg" | sed 's/^/    /'
        echo "    reproduce: $self $compile $stackvm $src"
        echo "    or by hand: $compile $name.src $copts && $stackvm $args $name.obj (input: its // input: lines)"
    fi
done
echo "run: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
