#!/bin/bash
# The playground's benchmarks in headless Chromium: page open time, the compile of a
# 10000-byte source in the page, and the machine in the page against the command line's
# stackvm on bench/vm/loop.src (bench/web.mjs). Builds the page into build-web/ first, and
# uses the release build in build/ (`make bench-web` builds it).
# Usage: web.sh ROOT
set -u
root=$(realpath "${1:-.}")
out=$root/build-web/bench; mkdir -p "$out"
bash "$root/web/build.sh" "$root" "$root/build-web" >/dev/null || exit 2
c++ -O2 -o "$out/genbench" "$root/bench/genbench.cpp" && "$out/genbench" "$out" || exit 2
cp "$root/bench/vm/loop.src" "$out/" && (cd "$out" && "$root/build/compile" loop.src >/dev/null) || exit 2
node "$root/bench/web.mjs" "$root" "$root/build-web" "$out" "$root/build/stackvm/stackvm"
