#!/bin/sh
# make demo: compile one sample program, show the compiler's console output (function
# names, trees, code listing), then run the object file on stackvm.
# Usage: sh examples/demo.sh BUILDDIR [NAME]   (NAME defaults to factorial)
build=$(realpath "${1:-build}"); name=${2:-factorial}
here=$(dirname "$(realpath "$0")")
compile="$build/bin/compile"; stackvm="$build/bin/stackvm"
for tool in "$compile" "$stackvm"; do
    [ -x "$tool" ] || { echo "demo: $tool is missing; build first (make)" >&2; exit 2; }
done
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp "$here/$name.src" "$work/"
echo "== examples/$name.src"
cat "$here/$name.src"
echo
echo "== compile $name.src"
(cd "$work" && "$compile" "$name.src") || exit 1
echo
echo "== stackvm $name.obj"
input=/dev/null; [ -f "$here/$name.input" ] && input="$here/$name.input"
"$stackvm" "$work/$name.obj" <"$input"
