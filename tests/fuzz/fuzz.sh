#!/bin/bash
# make fuzz: AFL++ on compile, on stackvm and on stackvm's map reader (maps beside a fixed
# object file) for FUZZ_SECONDS (default 180), one instance per core (FUZZ_JOBS, default the
# core count) shared out between the three, all built with address and undefined-behaviour
# sanitizers, each run checked against the invariants inside the harness. Afterwards every input AFL++ kept is replayed through the sanitizer build's
# checker, and every crash or hang is copied to build-fuzz/found/.
# Usage: fuzz.sh ROOT
set -u
root=$(realpath "${1:-.}")
secs=${FUZZ_SECONDS:-180}
jobs=${FUZZ_JOBS:-$(nproc)}
case "$jobs" in
'' | *[!0-9]*) jobs=0 ;;
esac
[ "$((10#$jobs))" -ge 1 ] || { echo "make fuzz: FUZZ_JOBS must be a whole number from 1, not '${FUZZ_JOBS:-}'"; exit 2; }
jobs=$((10#$jobs))
bf=$root/build-fuzz
cd "$root"

if ! command -v afl-fuzz >/dev/null || ! command -v afl-clang-fast++ >/dev/null ||
   ! command -v clang++ >/dev/null; then
    echo "make fuzz: afl-fuzz, afl-clang-fast++ or clang++ is missing;"
    echo "           installing the Debian packages afl++ and clang with apt-get"
    if [ "$(id -u)" != 0 ]; then echo "make fuzz: needs root for apt-get; run: apt-get install -y afl++ clang"; exit 2; fi
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq afl++ clang >/dev/null ||
        { echo "make fuzz: apt-get install failed"; exit 2; }
fi

mkdir -p "$bf"
echo "== building the AFL++ harnesses in build-fuzz/"
cmake -S . -B "$bf" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DBUILD_TESTS=ON -DFUZZ_AFL=ON \
      -DCMAKE_CXX_COMPILER=afl-clang-fast++ >"$bf/build.log" 2>&1 &&
    cmake --build "$bf" -j "$(nproc)" --target afl_compile compile >>"$bf/build.log" 2>&1 ||
    { echo "make fuzz: build failed, see $bf/build.log"; exit 2; }
vm=0
if cmake --build "$bf" -j "$(nproc)" --target afl_stackvm afl_map >>"$bf/build.log" 2>&1; then vm=1; fi
echo "== building the sanitizer build for replay (build-test/)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null &&
    cmake --build build-test -j "$(nproc)" --target compile fuzzcheck >/dev/null || exit 2
[ $vm = 1 ] && cmake --build build-test -j "$(nproc)" --target stackvm >/dev/null

# Seeds: the golden sources (the rows of the tables too) and the examples; for the machine,
# their object files.
seeds=$bf/seeds; rm -rf "$seeds"; mkdir -p "$seeds/compile" "$seeds/vm" "$bf/work/compile" "$bf/work/vm"
n=0
for f in $(find tests/golden tests/run examples -name '*.src' -size -10001c 2>/dev/null | sort); do
    n=$((n + 1)); cp "$f" "$seeds/compile/$n.src"
    (cd "$bf/work/vm" && cp "$root/$f" s.src && "$bf/bin/compile" s.src >/dev/null 2>&1 &&
        mv s.obj "$seeds/vm/$n.obj")
done
for t in $(find tests/golden -name '*.cases' | sort); do
    for c in $(sed -n 's/^=== //p' "$t"); do
        n=$((n + 1)); bash tests/golden.sh --source "$t" "$c" >"$seeds/compile/$n.src"
    done
done
rm -f "$bf/work/vm/s.src"
# The map reader's: the map of tests/fuzz/mapfixed.src, beside whose object file every map
# is put (the object file in a folder of its own, with no map beside it).
mkdir -p "$seeds/map" "$bf/work/map/fixed"
fixed=$bf/work/map/fixed/mapfixed.obj
(cd "$bf/work/map/fixed" && cp "$root/tests/fuzz/mapfixed.src" . && "$bf/bin/compile" mapfixed.src -g >/dev/null &&
    mv mapfixed.map "$seeds/map/mapfixed.map") || vm=0
echo "== seeds: $(ls "$seeds/compile" | wc -l) sources, $(ls "$seeds/vm" | wc -l) object files, $(ls "$seeds/map" | wc -l) map"

shopt -s nullglob
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
export AFL_SKIP_BIN_CHECK=0 AFL_QUIET=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1
out=$bf/afl; rm -rf "$out"; mkdir -p "$out"
if [ $vm = 1 ] && [ -z "$(ls "$seeds/vm")" ]; then
    vm=0; echo "make fuzz: no seed object file, only compile is fuzzed"
elif [ $vm = 0 ]; then
    echo "make fuzz: stackvm harness not built, only compile is fuzzed"
fi

# The cores are shared out between the tools: a quarter to the map reader, the rest
# halved, the odd one to compile, whose runs are the slower; each tool gets one instance at
# least. A tool's instances, "main" (-M) and s1, s2,
# ... (-S), share one output directory, so each picks up what the others found. Each has
# its own scratch directory, as the compiler writes its object file beside the input.
if [ $vm = 1 ]; then
    nm=$((jobs / 4)); [ $nm = 0 ] && nm=1
    left=$((jobs - nm)); [ $left -lt 2 ] && left=2
    nc=$(((left + 1) / 2)); nv=$((left / 2))
else
    nc=$jobs; nv=0; nm=0
fi
echo "== fuzzing for $secs seconds: compile on $nc instance(s)$([ $vm = 1 ] && echo ", stackvm on $nv, its map reader on $nm")"
pids=()
harg=() # the harness's arguments after the input file
start() { # start TOOL COUNT HARNESS EXT AFL-OPTIONS...
    local t=$1 n=$2 harness=$3 ext=$4 i name role in
    shift 4
    for ((i = 0; i < n; i++)); do
        if [ $i = 0 ]; then name=main; role=-M; else name=s$i; role=-S; fi
        mkdir -p "$bf/work/$t/$name"; in=$bf/work/$t/$name/in.$ext
        afl-fuzz -V "$secs" -o "$out/$t" $role $name -m none -f "$in" "$@" -- \
            "$bf/tests/$harness" "$in" "${harg[@]}" >"$out/$t-$name.log" 2>&1 &
        pids+=("$!:$t-$name")
    done
}
start compile $nc afl_compile src -i "$seeds/compile" -t 3000 -x tests/fuzz/compile.dict
[ $vm = 1 ] && start vm $nv afl_stackvm obj -i "$seeds/vm" -t 5000
harg=("$fixed")
[ $vm = 1 ] && start map $nm afl_map map -i "$seeds/map" -t 5000
failed=0
for p in "${pids[@]}"; do
    wait "${p%%:*}" && continue
    failed=1; echo "afl-fuzz ${p#*:} failed:"; tail -20 "$out/${p#*:}.log"
done

# distinct FILE...: one path for each distinct content among the files, however many
# (printf is built in, so the list passes no command line).
distinct() { [ $# = 0 ] || printf '%s\0' "$@" | xargs -0 -r md5sum | sort -s -u -k1,1 | cut -c35-; }

# Totals per tool from every instance's fuzzer_stats. Crashes and hangs are each instance's
# own; every queue holds copies of what the others found, so the corpus counts distinct
# inputs. The rate is all runs over the longest running time of an instance.
tools=compile; [ $vm = 1 ] && tools="compile vm map"
for t in $tools; do
    for d in "$out/$t"/*/; do
        [ -f "$d/fuzzer_stats" ] || { failed=1; echo "   $t/$(basename "$d"): no fuzzer_stats"; }
    done
    corpus=$(distinct "$out/$t"/*/queue/id* | wc -l)
    cat "$out/$t"/*/fuzzer_stats 2>/dev/null | awk -F' *: ' -v t=$t -v corpus=$corpus '
        $1 == "run_time" && $2 > time { time = $2 }
        $1 == "execs_done" { runs += $2; n++ }
        $1 == "saved_crashes" { crashes += $2 }
        $1 == "saved_hangs" { hangs += $2 }
        END { printf "   %s: %d instance(s), %d runs, %.0f a second, corpus %d distinct inputs, %d crashes, %d hangs\n",
                     t == "vm" ? "stackvm" : t == "map" ? "the map reader" : t, n, runs, time ? runs / time : 0, corpus, crashes, hangs }'
done

# Every distinct crash and hang of every instance, kept under a stable name; then the
# checker over every distinct kept input, a batch at a time so that no command line gets
# too long, each batch keeping its failures in its own directory.
found=$bf/found; rm -rf "$found"; mkdir -p "$found"
k=0
for f in $(distinct "$out"/compile/*/{crashes,hangs}/id*); do
    k=$((k + 1)); cp "$f" "$found/compile-$k.src"
done
for f in $(distinct "$out"/vm/*/{crashes,hangs}/id*); do
    k=$((k + 1)); cp "$f" "$found/stackvm-$k.obj"
done
for f in $(distinct "$out"/map/*/{crashes,hangs}/id*); do
    k=$((k + 1)); cp "$f" "$found/stackvm-$k.map"
done
echo "== replaying the kept inputs through build-test/ and the invariant checker"
bad=0
replay() { # replay MODE ARGS DIR EXT: every distinct queue entry and found input of one tool
    # (ARGS: the checker's arguments before the inputs)
    local mode=$1 tool=$2 list=$out/replay-$1 b log=$out/replay-$1.log
    distinct "$out"/$3/*/queue/id* "$found"/*.$4 >"$list"
    [ -s "$list" ] || return 0
    rm -rf "$list.d"; mkdir -p "$list.d"; split -l 2000 -d -a 4 "$list" "$list.d/"
    : >"$log"
    for b in "$list.d"/*; do
        xargs -a "$b" -d '\n' build-test/tests/fuzzcheck $mode $tool --jobs "$(nproc)" \
            --keep "$found/replay-$mode-$(basename "$b")" >>"$log" || bad=1
    done
    grep -v "^fuzzcheck $mode: " "$log" | head -100
    awk -v m=$mode '$1 == "fuzzcheck" && $2 == m ":" {
            runs += $3; fails += $5
            for (i = 9; i < NF; i += 2) st[$i] += substr($(i + 1), 2)
        }
        END { printf "fuzzcheck %s: %d runs, %d failures; exit statuses:", m, runs, fails
              for (s = -64; s <= 255; s++) if (s in st) printf " %d x%d", s, st[s]
              printf "\n" }' "$log"
}
replay files build-test/bin/compile compile src
[ $vm = 1 ] && replay vmfiles build-test/bin/stackvm vm obj
[ $vm = 1 ] && replay mapfiles "build-test/bin/stackvm build-test/bin/compile tests/fuzz/mapfixed.src" map map
if [ $k -gt 0 ] || [ $bad = 1 ]; then
    echo "make fuzz: FOUND $k crash(es) or hang(s); the inputs are in build-fuzz/found/:"
    (cd "$found" && find . -type f | sed 's|^\./|    |' | sort)
    echo "replay one with: tests/fuzz/replay.sh build-fuzz/found/FILE"
    exit 1
fi
[ $failed = 0 ] || { echo "make fuzz: an AFL++ instance did not run to its end"; exit 2; }
echo "make fuzz: no crash, hang or broken invariant"
