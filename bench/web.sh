#!/bin/bash
# The playground's benchmarks in headless Chromium: page open time and the compile of a
# 10000-byte source in the page (bench/web.mjs). Builds the page into build-web/ first.
# Usage: web.sh ROOT
set -u
root=$(realpath "${1:-.}")
out=$root/build-web/bench; mkdir -p "$out"
bash "$root/web/build.sh" "$root" "$root/build-web" >/dev/null || exit 2
c++ -O2 -o "$out/genbench" "$root/bench/genbench.cpp" && "$out/genbench" "$out" || exit 2
node "$root/bench/web.mjs" "$root" "$root/build-web" "$out"
