#!/bin/bash
# Every sample program is a correct one: compiled with -W it draws no diagnostic, and it
# prints the same standard output and object file, with the same exit status, as without.
# Usage: quiet.sh COMPILE DIR...
set -u
compile=$(realpath "$1"); shift
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
pass=0; fail=0
for src in $(find "$@" -name '*.src' | sort); do
    name=$(basename "$src" .src)
    rm -rf "$work/a" "$work/b"; mkdir "$work/a" "$work/b"
    cp "$src" "$work/a/$name.src"; cp "$src" "$work/b/$name.src"
    (cd "$work/a" && "$compile" "$name.src" >stdout 2>stderr; echo $? >status)
    (cd "$work/b" && "$compile" "$name.src" -W >stdout 2>stderr; echo $? >status)
    msg=""
    [ -s "$work/b/stderr" ] && msg+="with -W, standard error is not empty:"$'\n'"$(head -20 "$work/b/stderr")"$'\n'
    for f in stdout status "$name.obj"; do
        cmp -s "$work/a/$f" "$work/b/$f" || msg+="with -W, $f differs"$'\n'
    done
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $src"
    else
        fail=$((fail + 1)); echo "FAIL $src"; printf '%s' "$msg" | sed 's/^/    /'
    fi
done
echo "quiet: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
