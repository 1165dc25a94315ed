#!/bin/bash
# The check leaves correct programs alone: every example, run program and bench program is
# run by stackvm as it is and with --check, and both runs must give the same standard
# output, standard error and exit status, byte for byte. The examples and the bench
# programs are compiled with -g and run with their map and without it; the run programs as
# their comments say (see run.sh), with --check taken out of their options for the plain
# run. A run program that breaks the check's rules on purpose says so in comment lines:
#   // check: TEXT    a line of standard error with --check, whose exit status is then 1
#                     and whose output what the plain run printed up to there
# (a program run with --check already, one of tests/run/check, has them in its // error:
# lines).
# The bench programs run 300000 steps (--max-steps) each way.
# Usage: checkdiff.sh COMPILE STACKVM ROOT
set -u
self=$(realpath "$0")
compile=$(realpath "$1"); stackvm=$(realpath "$2"); root=$(realpath "$3")
pass=0; fail=0
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

field() { sed -n "s|^[[:space:]]*// $1:\( \(.*\)\)\?\$|\2|p" "$2"; }

# compare DIR LABEL CMD: what the plain run (p.*) and the checked run (c.*) left in DIR
# against each other, or against the // check: lines in DIR/want.err when there are any.
compare() {
    local dir=$1 label=$2 cmd=$3 msg=""
    if [ -s "$dir/want.err" ]; then
        [ "$(cat "$dir/c.st")" = 1 ] || msg+="exit status with --check $(cat "$dir/c.st"), expected 1"$'\n'
        d=$(diff -u --label expected --label "with --check" "$dir/want.err" "$dir/c.err") ||
            msg+="standard error with --check differs:"$'\n'"$d"$'\n'
        n=$(wc -c <"$dir/c.out")
        cmp -s -n "$n" "$dir/p.out" "$dir/c.out" ||
            msg+="the output with --check is not what the plain run printed up to there"$'\n'
    else
        for part in out:output err:error st:status; do
            d=$(diff -u --label plain --label "with --check" "$dir/p.${part%:*}" "$dir/c.${part%:*}") ||
                msg+="the ${part#*:} differs:"$'\n'"$d"$'\n'
        done
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1)); echo "ok   $label"
    else
        fail=$((fail + 1)); echo "FAIL $label"; printf '%s' "$msg" | sed 's/^/    /'
        echo "    reproduce: $self $compile $stackvm $root"; echo "    by hand, in a copy: $cmd"
    fi
}

# both DIR NAME INPUT OPTIONS...: the plain run and the checked run of DIR/NAME.obj.
both() {
    local dir=$1 name=$2 input=$3; shift 3
    (cd "$dir" && "$stackvm" "$@" "$name.obj" <"$input" >p.out 2>p.err; echo $? >p.st
     "$stackvm" --check "$@" "$name.obj" <"$input" >c.out 2>c.err; echo $? >c.st)
}

# Examples and bench programs: compiled with -g, run with the map and without.
for src in "$root"/examples/*.src "$root"/bench/vm/*.src; do
    name=$(basename "$src" .src); kind=$(basename "$(dirname "$src")")
    dir="$work/$kind/$name"; mkdir -p "$dir"; cp "$src" "$dir/"; : >"$dir/want.err"
    input=/dev/null; [ -f "${src%.src}.input" ] && input="${src%.src}.input"
    opts=(); [ "$kind" = vm ] && opts=(--max-steps 300000)
    if ! (cd "$dir" && "$compile" "$name.src" -g >/dev/null 2>&1); then
        fail=$((fail + 1)); echo "FAIL $kind/$name: compile failed"; continue
    fi
    both "$dir" "$name" "$input" "${opts[@]}"
    compare "$dir" "$kind/$name (with its map)" "$compile $name.src -g && $stackvm --check ${opts[*]} $name.obj <$input"
    rm "$dir/$name.map"
    both "$dir" "$name" "$input" "${opts[@]}"
    compare "$dir" "$kind/$name" "$compile $name.src && $stackvm --check ${opts[*]} $name.obj <$input"
done

# The run programs, as their comments say.
for src in $(find "$root/tests/run" -name '*.src' | sort); do
    name=$(basename "$src" .src); stem=$(basename "$(dirname "$src")")/$name
    dir="$work/run/$stem"; mkdir -p "$dir"; cp "$src" "$dir/"
    field input "$src" >"$dir/input"
    field check "$src" >"$dir/want.err"
    field args "$src" | grep -q -- --check && field error "$src" >"$dir/want.err"
    # shellcheck disable=SC2207 # the options are words
    args=($(field args "$src" | sed 's/--check//'))
    copts=$(field compile "$src")
    # shellcheck disable=SC2086 # the options are words
    if ! (cd "$dir" && "$compile" "$name.src" $copts >/dev/null 2>&1); then
        fail=$((fail + 1)); echo "FAIL $stem: compile failed"; continue
    fi
    both "$dir" "$name" "$dir/input" "${args[@]}"
    compare "$dir" "$stem" "$compile $name.src $copts && $stackvm --check ${args[*]} $name.obj"
done
echo "checkdiff: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
