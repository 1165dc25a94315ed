#!/bin/sh
# End-to-end run of every sample program: compile NAME.src with compile, run NAME.obj on
# stackvm with NAME.input (if present) as input, and compare the program's whole output
# with NAME.expected, with turns of 100, 1 and 7 instructions; compile and stackvm must
# both exit 0 and stackvm print no error.
# Usage: examples.sh COMPILE STACKVM EXAMPLESDIR [NAME]   (NAME: only that program)
compile=$(realpath "$1"); stackvm=$(realpath "$2"); dir=$(realpath "$3"); only=${4:-}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
pass=0; fail=0
for src in "$dir"/*.src; do
    name=$(basename "$src" .src)
    [ -n "$only" ] && [ "$name" != "$only" ] && continue
    input=/dev/null; [ -f "$dir/$name.input" ] && input="$dir/$name.input"
    mkdir "$work/$name"; cp "$src" "$work/$name/"
    msg=""
    (cd "$work/$name" && "$compile" "$name.src" >console 2>&1); st=$?
    if [ $st -ne 0 ]; then
        msg="compile exited with $st:
$(tail -3 "$work/$name/console")"
    else
        # No sample program's output depends on the turns of its processes.
        for slice in 100 1 7; do
            "$stackvm" --slice $slice "$work/$name/$name.obj" <"$input" >"$work/$name/out" \
                2>"$work/$name/err"; st=$?
            [ $st -eq 0 ] || msg="${msg}stackvm --slice $slice exited with $st
"
            [ -s "$work/$name/err" ] && msg="${msg}standard error: $(cat "$work/$name/err")
"
            d=$(diff -u --label expected --label "actual (--slice $slice)" "$dir/$name.expected" \
                "$work/$name/out") || msg="${msg}output differs:
$d
"
            [ -n "$msg" ] && break
        done
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $name"
    else
        fail=$((fail + 1)); echo "FAIL $name"; printf '%s\n' "$msg"
        echo "reproduce: cp $src /tmp && (cd /tmp && $compile $name.src) && $stackvm /tmp/$name.obj <$input"
    fi
done
echo "$pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
