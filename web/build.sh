#!/bin/bash
# Builds the playground page into OUT (default ROOT/build-web): the compiler's sources as
# WebAssembly with Debian's emscripten (CMake build in OUT/wasm), then the page bundled
# with esbuild. Installs what is missing first (web/setup.sh).
# Usage: build.sh ROOT [OUT]
set -u
root=$(realpath "${1:-.}")
out=$(realpath -m "${2:-$root/build-web}")
bash "$root/web/setup.sh" "$root" || exit 2
mkdir -p "$out/wasm"
# This emscripten runs its tools with node, which finds Debian's modules only here.
export NODE_PATH=/usr/share/nodejs
(emcmake cmake -S "$root" -B "$out/wasm" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$out/wasm" -j "$(nproc)") >"$out/wasm.log" 2>&1 ||
    { echo "web build: the WebAssembly build failed:"; tail -30 "$out/wasm.log"; exit 1; }
node "$root/web/build.mjs" "$root" "$out/wasm" "$out" || { echo "web build: bundling failed"; exit 1; }
echo "web build: page in $out"
