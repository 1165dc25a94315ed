#!/bin/bash
# replay.sh FILE: run one fuzz input through the sanitizer build (build-test/, `make test`
# builds it) in a scratch directory and check it against the invariants. A .obj file goes to
# stackvm, a .map file beside the object file of tests/fuzz/mapfixed.src to stackvm's map
# reader, anything else to compile. The full output is shown.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
f=$(realpath "$1")
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
case "$f" in
*.obj)
    cp "$f" "$d/in.obj"
    (cd "$d" && "$root/build-test/bin/stackvm" --max-steps 100000 in.obj </dev/null; echo "exit status $?")
    "$root/build-test/tests/fuzzcheck" vmfiles "$root/build-test/bin/stackvm" --keep "$d/keep" "$f" | tail -1 ;;
*.map)
    cp "$f" "$d/in.map"; cp "$root/tests/fuzz/mapfixed.src" "$d/"
    (cd "$d" && "$root/build-test/bin/compile" mapfixed.src >/dev/null &&
        "$root/build-test/bin/stackvm" --max-steps 100000 --map in.map mapfixed.obj </dev/null
        echo "exit status $?")
    "$root/build-test/tests/fuzzcheck" mapfiles "$root/build-test/bin/stackvm" \
        "$root/build-test/bin/compile" "$root/tests/fuzz/mapfixed.src" --keep "$d/keep" "$f" | tail -1 ;;
*)
    cp "$f" "$d/in.src"
    (cd "$d" && "$root/build-test/bin/compile" in.src </dev/null; echo "exit status $?")
    "$root/build-test/tests/fuzzcheck" files "$root/build-test/bin/compile" --keep "$d/keep" "$f" | tail -1 ;;
esac
