#!/bin/bash
# versus.sh RUNS CMD... : each command run RUNS times, interleaved (one run of each in turn,
# so that a shared machine's load falls on all of them alike), its output to /dev/null;
# prints each command's median wall time in milliseconds.
set -u
runs=$1; shift
tmp=$(mktemp -d)
for ((i = 0; i < runs; i++)); do
    for ((c = 1; c <= $#; c++)); do
        s=$(date +%s%N); sh -c "${!c}" >/dev/null 2>&1; e=$(date +%s%N)
        echo $(( e - s )) >>"$tmp/$c"
    done
done
for ((c = 1; c <= $#; c++)); do
    printf "%10.2f  %s\n" "$(sort -n "$tmp/$c" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]/1e6}')" "${!c}"
done
rm -rf "$tmp"
