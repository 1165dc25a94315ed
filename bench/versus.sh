#!/bin/bash
# versus.sh RUNS CMD... : each command run RUNS times, interleaved (one run of each in turn,
# so that a shared machine's load falls on all of them alike), its output to /dev/null;
# prints each command's median wall time and median processor time (user and system, which
# a loaded machine inflates less) in milliseconds.
set -u
runs=$1; shift
tmp=$(mktemp -d)
TIMEFORMAT='%3R %3U %3S'
for ((i = 0; i < runs; i++)); do
    for ((c = 1; c <= $#; c++)); do
        { time sh -c "exec ${!c}" >/dev/null 2>&1; } 2>>"$tmp/$c"
    done
done
printf "%10s %10s  %s\n" wall cpu command
for ((c = 1; c <= $#; c++)); do
    wall=$(awk '{print $1 * 1000}' "$tmp/$c" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    cpu=$(awk '{print ($2 + $3) * 1000}' "$tmp/$c" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf "%10.1f %10.1f  %s\n" "$wall" "$cpu" "${!c}"
done
rm -rf "$tmp"
