#!/bin/sh
# Every sample program compiled with and without -g: the console, the exit status and the
# object file must be the very same, and the map must pass mapcheck against the source and
# the object file.
# Usage: maps.sh COMPILE MAPCHECK EXAMPLESDIR
compile=$(realpath "$1"); mapcheck=$(realpath "$2"); dir=$(realpath "$3")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
pass=0; fail=0
for src in "$dir"/*.src; do
    name=$(basename "$src" .src)
    mkdir -p "$work/$name/plain" "$work/$name/g"
    cp "$src" "$work/$name/plain/"; cp "$src" "$work/$name/g/"
    (cd "$work/$name/plain" && "$compile" "$name.src" >console 2>&1; echo $? >status)
    (cd "$work/$name/g" && "$compile" "$name.src" -g >console 2>&1; echo $? >status)
    msg=""
    for f in console status "$name.obj"; do
        cmp -s "$work/$name/plain/$f" "$work/$name/g/$f" || msg="${msg}with -g, $f differs
"
    done
    if [ -f "$work/$name/g/$name.map" ]; then
        m=$("$mapcheck" "$src" "$work/$name/g/$name.obj" "$work/$name/g/$name.map") || msg="$msg$m
"
    else
        msg="${msg}no map written
"
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $name"
    else
        fail=$((fail + 1)); echo "FAIL $name"; printf '%s' "$msg"
        echo "reproduce: cp $src /tmp && cd /tmp && $compile $name.src -g"
    fi
done
echo "$pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
