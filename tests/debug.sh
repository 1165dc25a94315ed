#!/bin/bash
# The terminal debugger's transcripts. A case is tests/debug/CASE.src with beside it
#   CASE.cmd     the commands, one a line ("# plain" on the first line: compiled without -g,
#                so that the session has no map)
#   CASE.out     the exact standard output of the session
#   CASE.input   the program's input (--input), when there is one
# Each case runs twice, its commands from -x CASE.cmd and from standard input (no terminal),
# and both transcripts must be CASE.out byte for byte, with exit status 0.
# Usage: debug.sh COMPILE STACKVM DIR [--update]
set -u
compile=$(realpath "$1")
stackvm=$(realpath "$2")
dir=$(realpath "$3")
update=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
for src in "$dir"/*.src; do
    name=$(basename "$src" .src)
    cp "$src" "$work/$name.src"
    flags=-g
    head -1 "$dir/$name.cmd" | grep -q '^# plain' && flags=
    (cd "$work" && "$compile" "$name.src" $flags >/dev/null) ||
        { echo "FAIL $name: does not compile"; fails=$((fails + 1)); continue; }
    args=()
    [ -f "$dir/$name.input" ] && args=(--input "$dir/$name.input")
    (cd "$work" && "$stackvm" --debug "${args[@]}" -x "$dir/$name.cmd" "$name.obj" >"$name.got" 2>&1)
    s1=$?
    (cd "$work" && "$stackvm" --debug "${args[@]}" "$name.obj" <"$dir/$name.cmd" >"$name.piped" 2>&1)
    s2=$?
    if [ "$update" = --update ]; then
        cp "$work/$name.got" "$dir/$name.out"
    fi
    if [ $s1 != 0 ] || [ $s2 != 0 ]; then
        echo "FAIL $name: exit status $s1 with -x, $s2 from standard input"
        fails=$((fails + 1))
    elif ! diff -u "$dir/$name.out" "$work/$name.got"; then
        echo "FAIL $name (with -x): cd tests/debug && $stackvm --debug -x $name.cmd $name.obj"
        fails=$((fails + 1))
    elif ! diff -u "$work/$name.got" "$work/$name.piped"; then
        echo "FAIL $name: the commands from standard input give another transcript"
        fails=$((fails + 1))
    fi
done
[ $fails = 0 ] && echo "all debugger transcripts as expected"
[ $fails = 0 ]
