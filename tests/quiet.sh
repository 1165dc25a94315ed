#!/bin/bash
# Sample programs are correct ones: compiled with -W they draw no diagnostic but the ones
# they list in comment lines, "// warning: LINE:COL: TEXT" and "// note: LINE:COL: TEXT" in
# the order compile prints them (a run test that shows a mistake's effect on purpose), and
# they print the same standard output and object file, with the same status, as without -W.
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
    sed -n "s#^[[:space:]]*// \(warning\|note\): \([0-9]*:[0-9]*\): \(.*\)\$#$name.src:\2: \1: \3#p" \
        "$src" >"$work/want"
    grep -v '^    ' "$work/b/stderr" >"$work/got"
    d=$(diff -u --label listed --label compile "$work/want" "$work/got") ||
        msg+="with -W, the diagnostics are not the ones listed:"$'\n'"$d"$'\n'
    for f in stdout status "$name.obj"; do
        [ -e "$work/a/$f" ] || [ -e "$work/b/$f" ] || continue
        cmp -s "$work/a/$f" "$work/b/$f" || msg+="with -W, $f differs"$'\n'
    done
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $src"
    else
        fail=$((fail + 1)); echo "FAIL $src"; printf '%s' "$msg" | sed 's/^/    /'
        echo "    reproduce: $compile $src -W"
    fi
done
echo "quiet: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
