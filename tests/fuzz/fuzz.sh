#!/bin/bash
# make fuzz: AFL++ on compile and on stackvm side by side, FUZZ_SECONDS each (default 180),
# both built with address and undefined-behaviour sanitizers, each run checked against the
# invariants inside the harness. Afterwards every input AFL++ kept is replayed through the
# sanitizer build's checker, and every crash or hang is copied to build-fuzz/found/.
# Usage: fuzz.sh ROOT
set -u
root=$(realpath "${1:-.}")
secs=${FUZZ_SECONDS:-180}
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
if cmake --build "$bf" -j "$(nproc)" --target afl_stackvm >>"$bf/build.log" 2>&1; then vm=1; fi
echo "== building the sanitizer build for replay (build-test/)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null &&
    cmake --build build-test -j "$(nproc)" --target compile fuzzcheck >/dev/null || exit 2
[ $vm = 1 ] && cmake --build build-test -j "$(nproc)" --target stackvm >/dev/null

# Seeds: the golden sources and the examples; for the machine, their object files.
seeds=$bf/seeds; rm -rf "$seeds"; mkdir -p "$seeds/compile" "$seeds/vm" "$bf/work/compile" "$bf/work/vm"
n=0
for f in $(find tests/golden examples -name '*.src' -size -10001c 2>/dev/null | sort); do
    n=$((n + 1)); cp "$f" "$seeds/compile/$n.src"
    (cd "$bf/work/vm" && cp "$root/$f" s.src && "$bf/compile" s.src >/dev/null 2>&1 &&
        mv s.obj "$seeds/vm/$n.obj")
done
rm -f "$bf/work/vm/s.src"
echo "== seeds: $(ls "$seeds/compile" | wc -l) sources, $(ls "$seeds/vm" | wc -l) object files"

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
export AFL_SKIP_BIN_CHECK=0 AFL_QUIET=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1
out=$bf/afl; rm -rf "$out"; mkdir -p "$out"
echo "== fuzzing for $secs seconds: compile$([ $vm = 1 ] && echo ' and stackvm')"
afl-fuzz -V "$secs" -i "$seeds/compile" -o "$out/compile" -m none -t 3000 -x tests/fuzz/compile.dict \
    -f "$bf/work/compile/in.src" -- "$bf/tests/afl_compile" "$bf/work/compile/in.src" \
    >"$out/compile.log" 2>&1 &
p1=$!
if [ $vm = 1 ] && [ -n "$(ls "$seeds/vm")" ]; then
    afl-fuzz -V "$secs" -i "$seeds/vm" -o "$out/vm" -m none -t 5000 \
        -f "$bf/work/vm/in.obj" -- "$bf/tests/afl_stackvm" "$bf/work/vm/in.obj" \
        >"$out/vm.log" 2>&1 &
    p2=$!
else
    p2=""
    echo "make fuzz: stackvm harness not built, only compile is fuzzed"
fi
wait $p1; r1=$?
[ -n "$p2" ] && { wait $p2; r2=$?; } || r2=0
[ $r1 = 0 ] || { echo "afl-fuzz on compile failed:"; tail -20 "$out/compile.log"; }
[ $r2 = 0 ] || { echo "afl-fuzz on stackvm failed:"; tail -20 "$out/vm.log"; }

for t in compile vm; do
    s=$out/$t/default/fuzzer_stats
    [ -f "$s" ] && echo "   $t: $(grep -E '^(execs_done|corpus_count|saved_crashes|saved_hangs)' "$s" | tr -s ' ' | tr '\n' ' ')"
done

# Every crash and hang, kept under a stable name; then the checker over everything kept.
found=$bf/found; rm -rf "$found"; mkdir -p "$found"
k=0
for f in "$out"/compile/default/{crashes,hangs}/id* ; do
    [ -f "$f" ] || continue; k=$((k + 1)); cp "$f" "$found/compile-$k.src"
done
for f in "$out"/vm/default/{crashes,hangs}/id* ; do
    [ -f "$f" ] || continue; k=$((k + 1)); cp "$f" "$found/stackvm-$k.obj"
done
echo "== replaying the kept inputs through build-test/ and the invariant checker"
bad=0
q=$(ls "$out"/compile/default/queue/id* "$found"/*.src 2>/dev/null)
[ -n "$q" ] && { build-test/tests/fuzzcheck files build-test/compile --keep "$found" $q | tail -25 || bad=1; }
if [ $vm = 1 ]; then
    q=$(ls "$out"/vm/default/queue/id* "$found"/*.obj 2>/dev/null)
    [ -n "$q" ] && { build-test/tests/fuzzcheck vmfiles build-test/stackvm/stackvm --keep "$found" $q | tail -25 || bad=1; }
fi
if [ $k -gt 0 ] || [ $bad = 1 ]; then
    echo "make fuzz: FOUND $k crash(es) or hang(s); the inputs are in build-fuzz/found/:"
    ls "$found" | sed 's/^/    /'
    echo "replay one with: tests/fuzz/replay.sh build-fuzz/found/FILE"
    exit 1
fi
echo "make fuzz: no crash, hang or broken invariant"
