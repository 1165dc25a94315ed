#!/bin/bash
# The playground's benchmarks in headless Chromium: page open time, the compile of a
# 10000-byte source in the page, the machine in the page against the command line's
# stackvm on the programs of bench/vm, Stop, and going back in long runs (bench/web.mjs).
# Builds the page into build-web/ first, and uses the release build in build/ (`make
# bench-web` builds it).
# Usage: web.sh ROOT
set -u
root=$(realpath "${1:-.}")
out=$root/build-web/bench; mkdir -p "$out"
bash "$root/web/build.sh" "$root" "$root/build-web" >/dev/null || exit 2
c++ -O2 -o "$out/genbench" "$root/bench/genbench.cpp" && "$out/genbench" "$out" || exit 2
for p in "$root"/bench/vm/*.src; do
    cp "$p" "$out/" && (cd "$out" && "$root/build/bin/compile" "$(basename "$p")" >/dev/null) || exit 2
done
node "$root/bench/web.mjs" "$root" "$root/build-web" "$out" "$root/build/bin/stackvm"
