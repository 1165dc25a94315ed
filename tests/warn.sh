#!/bin/bash
# The warnings and the errors of compile -W, each expected in the source beside the mistake.
# Each tests/warn/NAME/CASE.src holds, as comment lines anywhere:
#   // warning: L:C: TEXT, // note: L:C: TEXT, // error: L:C: TEXT
#                     the diagnostics of compile CASE.src -W on standard error, their first
#                     lines, in the order compile prints them (absent: none at all)
#   // output: TEXT   the last line of standard output, the error line of a source that does
#                     not compile (absent: the source compiles, with status 0 and an object)
# Every case also compiles without -W: no standard error, and the same standard output,
# status and object file as with -W. A folder holds a mistake and the nearest correct
# program, which draws nothing: each needs at least one case of each kind.
# Usage: warn.sh COMPILE DIR...
set -u
compile=$(realpath "$1"); shift
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
pass=0; fail=0

field() { sed -n "s|^[[:space:]]*// $1:\( \(.*\)\)\?\$|\2|p" "$2"; }

for dir in "$@"; do
    mistakes=0; correct=0
    for src in $(find "$dir" -name '*.src' | sort); do
        name=$(basename "$src" .src); stem=$(basename "$dir")/$name
        rm -rf "$work/a" "$work/b"; mkdir "$work/a" "$work/b"
        cp "$src" "$work/a/$name.src"; cp "$src" "$work/b/$name.src"
        (cd "$work/a" && "$compile" "$name.src" >stdout 2>stderr; echo $? >status)
        (cd "$work/b" && "$compile" "$name.src" -W >stdout 2>stderr; echo $? >status)
        sed -n "s#^[[:space:]]*// \(warning\|note\|error\): \([0-9]*:[0-9]*\): \(.*\)\$#$name.src:\2: \1: \3#p" \
            "$src" >"$work/want"
        if [ -s "$work/want" ]; then mistakes=$((mistakes + 1)); else correct=$((correct + 1)); fi
        grep -v '^    ' "$work/b/stderr" >"$work/got"
        msg=""
        d=$(diff -u --label expected --label compile "$work/want" "$work/got") ||
            msg+="with -W, the diagnostics differ:"$'\n'"$d"$'\n'
        [ -s "$work/a/stderr" ] && msg+="without -W, standard error is not empty:"$'\n'"$(head -3 "$work/a/stderr")"$'\n'
        output=$(field output "$src")
        if [ -n "$output" ]; then
            [ "$(cat "$work/b/status")" = 255 ] || msg+="exit status $(cat "$work/b/status"), expected 255"$'\n'
            last=$(tail -n 1 "$work/b/stdout")
            [ "$last" = "$output" ] || msg+="the last line of standard output is '$last', expected '$output'"$'\n'
        else
            [ "$(cat "$work/b/status")" = 0 ] || msg+="exit status $(cat "$work/b/status"), expected 0: $(tail -n 1 "$work/b/stdout")"$'\n'
            [ -e "$work/b/$name.obj" ] || msg+="no object file"$'\n'
        fi
        for f in stdout status "$name.obj"; do
            [ -e "$work/a/$f" ] || [ -e "$work/b/$f" ] || continue
            cmp -s "$work/a/$f" "$work/b/$f" || msg+="with -W, $f differs"$'\n'
        done
        if [ -z "$msg" ]; then
            pass=$((pass + 1)); echo "ok   $stem"
        else
            fail=$((fail + 1)); echo "FAIL $stem"; printf '%s' "$msg" | sed 's/^/    /'
            echo "    reproduce: $compile $src -W"
        fi
    done
    if [ "$mistakes" = 0 ] || [ "$correct" = 0 ]; then
        fail=$((fail + 1))
        echo "FAIL $dir: $mistakes cases with a diagnostic and $correct without; a folder needs a mistake and its nearest correct program"
    fi
done
echo "warn: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
