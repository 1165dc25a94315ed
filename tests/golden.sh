#!/bin/bash
# Golden test runner. Each case is tests/golden/FEATURE/CASE.src with expectations beside it:
#   CASE.out     exact standard output of `compile CASE.src`
#   CASE.status  exit status (absent: 0)
#   CASE.obj     exact object file (absent: none may be written)
#   CASE.tok     exact token stream of the layout rule (only checked when present)
#   CASE.err     exact standard error of `compile CASE.src -W` (absent: nothing); that run
#                must print the same standard output and object file, with the same status
# Usage: golden.sh COMPILE TOKDUMP GOLDENDIR [--update]
# --update rewrites the expectations from what the tools print now (review the diff!).
set -u
compile=$(realpath "$1"); tokdump=$(realpath "$2"); root=$(realpath "$3"); update=${4:-}
pass=0; fail=0
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

for src in $(cd "$root" && find . -name '*.src' | sort); do
    src=${src#./}; stem=${src%.src}; case=$(basename "$stem"); exp="$root/$stem"
    dir="$work/$stem"; mkdir -p "$dir"; cp "$root/$src" "$dir/$case.src"
    (cd "$dir" && "$compile" "$case.src" >stdout 2>stderr; echo $? >status)
    mkdir "$dir/w"; cp "$root/$src" "$dir/w/$case.src"
    (cd "$dir/w" && "$compile" "$case.src" -W >stdout 2>stderr; echo $? >status)
    if [ -f "$exp.tok" ] || [ "$update" = --update -a -f "$exp.tok" ]; then
        (cd "$dir" && "$tokdump" "$case.src" >tokens 2>&1)
    fi
    if [ "$update" = --update ]; then
        cp "$dir/stdout" "$exp.out"
        if [ "$(cat "$dir/status")" = 0 ]; then rm -f "$exp.status"; else cp "$dir/status" "$exp.status"; fi
        if [ -f "$dir/$case.obj" ]; then cp "$dir/$case.obj" "$exp.obj"; else rm -f "$exp.obj"; fi
        [ -f "$exp.tok" ] && cp "$dir/tokens" "$exp.tok"
        if [ -s "$dir/w/stderr" ]; then cp "$dir/w/stderr" "$exp.err"; else rm -f "$exp.err"; fi
    fi
    msg=""
    want=0; [ -f "$exp.status" ] && want=$(cat "$exp.status")
    [ "$(cat "$dir/status")" = "$want" ] || msg+="exit status $(cat "$dir/status"), expected $want"$'\n'
    [ -s "$dir/stderr" ] && msg+="standard error is not empty:"$'\n'"$(head -20 "$dir/stderr")"$'\n'
    d=$(diff -u --label expected --label actual "$exp.out" "$dir/stdout") || msg+="standard output differs:"$'\n'"$d"$'\n'
    if [ -f "$exp.obj" ]; then
        if [ -f "$dir/$case.obj" ]; then
            d=$(diff -u --label expected --label actual "$exp.obj" "$dir/$case.obj") || msg+="object file differs:"$'\n'"$d"$'\n'
        else msg+="no object file written"$'\n'; fi
    elif [ -e "$dir/$case.obj" ]; then msg+="an object file was written, none expected"$'\n'; fi
    if [ -f "$exp.tok" ]; then
        d=$(diff -u --label expected --label actual "$exp.tok" "$dir/tokens") || msg+="token stream differs:"$'\n'"$d"$'\n'
    fi
    # -W adds to standard error only.
    cmp -s "$dir/stdout" "$dir/w/stdout" || msg+="with -W, standard output differs"$'\n'
    cmp -s "$dir/status" "$dir/w/status" || msg+="with -W, exit status $(cat "$dir/w/status")"$'\n'
    if [ -f "$dir/$case.obj" ] || [ -f "$dir/w/$case.obj" ]; then
        cmp -s "$dir/$case.obj" "$dir/w/$case.obj" || msg+="with -W, the object file differs"$'\n'
    fi
    if [ -f "$exp.err" ]; then
        d=$(diff -u --label expected --label actual "$exp.err" "$dir/w/stderr") || msg+="standard error with -W differs:"$'\n'"$d"$'\n'
    elif [ -s "$dir/w/stderr" ]; then
        msg+="with -W, standard error is not empty:"$'\n'"$(head -20 "$dir/w/stderr")"$'\n'
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $stem"
    else
        fail=$((fail + 1)); echo "FAIL $stem"; printf '%s' "$msg" | sed 's/^/    /'
        echo "    reproduce: cd $(dirname "$root/$src") && $compile $case.src [-W]"
    fi
done
echo "golden: $pass passed, $fail failed"
[ "$fail" = 0 ]
