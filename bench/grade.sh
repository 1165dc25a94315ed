#!/bin/bash
# stackgrade on a class: a folder of generated submissions of the stats exercise of
# tests/grade (the model solution and the wrong ones, each with its names and comments
# changed, so that no two sources are the same) against a cases file of generated cases,
# graded on all cores; the wall time, and the machine time (user and system, of stackgrade
# and every process it started) per hundred cases run.
# Usage: grade.sh ROOT [STACKGRADE] [SUBMISSIONS] [CASES] [RUNS]
set -u
root=$(realpath "${1:-.}")
grade=$(realpath "${2:-$root/build/bin/stackgrade}")
subs=${3:-200}; ncases=${4:-50}; runs=${5:-5}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
stats=$root/tests/grade/stats

# The cases: the numbers of case k, a few to some hundreds, their count, sum and mean.
{
    echo "# stats, generated cases"
    echo "limits steps 200000"
    for k in $(seq "$ncases"); do
        n=$(((k * 37) % 200 + 1)); sum=0; nums=""
        for i in $(seq "$n"); do
            x=$(((i * 7919 + k * 104729) % 2001 - 1000)); [ $x = 0 ] && x=1
            nums="$nums $x"; sum=$((sum + x))
        done
        echo "=== c$k"
        echo "--- input"
        echo "${nums# } 0"
        echo "--- output"
        echo "count $n"; echo "sum $sum"
        # Division rounds toward zero in the machine and in the shell alike.
        echo "mean $((sum / n))"
        echo
    done
} >"$work/class.cases"

# The submissions: each of the exercise's sources in turn, its x renamed and its first comment changed.
mkdir "$work/class"
# SOURCES (names in tests/grade/stats, blank-separated) for another mix.
mix=${SOURCES:-"model model model offbyone endless divide nocompile spaces words small pairs"}
srcs=()
for s in $mix; do srcs+=("$stats/$s.src"); done
for i in $(seq "$subs"); do
    src=${srcs[$((i % ${#srcs[@]}))]}
    sed "1s|.*|// submission $i|; s/\\bx\\b/v$i/g" "$src" >"$work/class/s$i.src"
done

echo "stackgrade: $subs submissions x $ncases cases on $(nproc) cores, best of $runs runs"
best=""
for r in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$grade" --csv "$work/scores.csv" "$work/class.cases" \
        "$work"/class/*.src >"$work/report" 2>&1
    st=$?
    [ $st -le 1 ] || { echo "stackgrade failed with status $st:"; head -20 "$work/report"; exit 1; }
    read -r wall user sys < <(tail -1 "$work/time")
    line="$wall $user $sys"
    if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
done
read -r wall user sys <<<"$best"
awk -v w="$wall" -v u="$user" -v s="$sys" -v n="$((subs * ncases))" 'BEGIN {
    printf "wall %.2f s, machine time %.2f s (user %.2f, system %.2f): %.3f s per hundred cases run, %d runs\n",
        w, u + s, u, s, (u + s) * 100 / n, n }'
echo "scores: $(tail -n +2 "$work/scores.csv" | cut -d, -f2 | sort -n | uniq -c | awk '{ printf "%s x %s, ", $1, $2 }' | sed 's/, $//')"
