#!/bin/sh
# make demo must show the compiler's listing and end with the program's own output.
# Usage: demo_test.sh SOURCEDIR BUILDDIR
src=$1; build=$2
out=$(cd "$src" && sh examples/demo.sh "$build" 2>&1); st=$?
want=$(cat "$src/examples/factorial.expected")
fail=""
[ $st -eq 0 ] || fail="demo.sh exited with $st"
printf '%s\n' "$out" | grep -q '^3 :main$' || fail="$fail; no code listing for main"
case "$out" in *"$want") ;; *) fail="$fail; output does not end with factorial.expected" ;; esac
if [ -n "$fail" ]; then
    printf '%s\n' "$out"; echo "FAIL: $fail"
    echo "reproduce: cd $src && sh examples/demo.sh $build"
    exit 1
fi
echo "ok   demo"
