#!/bin/bash
# The playground's browser tests: builds the page (web/build.sh, which installs what is
# missing when run as root) into OUT, then drives it in headless Chromium.
# Usage: run.sh ROOT OUT COMPILE TOKDUMP STACKVM
set -u
root=$(realpath "$1"); out=$(realpath -m "$2")
bash "$root/web/build.sh" "$root" "$out" || exit 1
exec node "$root/tests/web/page_test.mjs" "$root" "$out" "$(realpath "$3")" "$(realpath "$4")" \
    "$(realpath "$5")"
