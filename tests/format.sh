#!/bin/bash
# The C++ sources against the committed .clang-format: --check (what .ci/run does) lists
# every file whose formatting differs and fails; without it the files are formatted in
# place. clang-format is installed with apt-get when it is missing and this runs as root.
# Usage: format.sh [--check]
set -u
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    if [ "$(id -u)" != 0 ]; then
        echo "format: clang-format is missing; run as root, or: apt-get install -y clang-format"
        exit 2
    fi
    echo "format: installing clang-format with apt-get"
    export DEBIAN_FRONTEND=noninteractive
    (apt-get update -qq && apt-get install -y -qq -o DPkg::Lock::Timeout=300 clang-format) \
        >/tmp/format-apt.log 2>&1 ||
        { echo "format: apt-get install clang-format failed:"; tail -20 /tmp/format-apt.log; exit 2; }
fi
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
    # shellcheck disable=SC2086 # one word per file
    out=$(clang-format --dry-run --Werror $files 2>&1) && { echo "format: ok"; exit 0; }
    echo "$out" | head -60
    echo "format: these files differ from .clang-format (make format rewrites them):"
    echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/    \1/p' | sort -u
    exit 1
fi
# shellcheck disable=SC2086
clang-format -i $files
