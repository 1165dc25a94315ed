#!/bin/bash
# The playground's browser tests: drives the page built in OUT (by web/build.sh, the
# web.build test before this one) in headless Chromium.
# Usage: run.sh ROOT OUT COMPILE TOKDUMP STACKVM
set -u
root=$(realpath "$1"); out=$(realpath "$2") || exit 1
exec node "$root/tests/web/page_test.mjs" "$root" "$out" "$(realpath "$3")" "$(realpath "$4")" \
    "$(realpath "$5")"
