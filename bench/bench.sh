#!/bin/bash
# make bench: compile against a floor process (built statically like the release tools, and
# dynamically) and against luac5.4 on generated programs of nearly 10000 bytes; stackvm
# against lua5.4 on seven programs, their output sent to files and compared; peak memory of
# every tool; stackvm --check against the checked and the fast path. Prints tables of
# ratios; a ratio is the tool's median time over the other's.
# Usage: bench.sh ROOT (the release build in ROOT/build must exist: `make` builds it).
# VM_BEFORE=PATH adds a column for another stackvm binary, for before-and-after figures.
set -u
root=$(realpath "${1:-.}")
cd "$root"
out=$root/build/bench; rm -rf "$out"; mkdir -p "$out"
compile=$root/build/bin/compile; vm=$root/build/bin/stackvm

missing=""
for t in hyperfine lua5.4 luac5.4 luajit; do command -v $t >/dev/null || missing+=" $t"; done
if [ -n "$missing" ] && [ "$(id -u)" = 0 ]; then
    echo "make bench: installing the Debian packages hyperfine, lua5.4 and luajit with apt-get (missing:$missing)"
    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine lua5.4 luajit) >/dev/null 2>&1
fi
missing=""
for t in hyperfine lua5.4 luac5.4 luajit; do command -v $t >/dev/null || missing+=" $t"; done
[ -n "$missing" ] && echo "make bench: missing tools:$missing (their columns are left empty; timing falls back to a loop)"

c++ -O2 -o "$out/floor" bench/floor.cpp && c++ -O2 -o "$out/genbench" bench/genbench.cpp || exit 2
# The floor as the release tools are linked: statically where the toolchain can.
linked=dynamically
if ! ldd "$compile" >/dev/null 2>&1; then
    linked=statically
    c++ -O2 -static -o "$out/floor-static" bench/floor.cpp || exit 2
else
    cp "$out/floor" "$out/floor-static"
fi
"$out/genbench" "$out"
cp bench/vm/*.src bench/vm/*.lua "$out/"

# median TIME-IN-SECONDS of a command, run in $out with its output to the file $sink:
# hyperfine's median, or the middle of a plain loop of runs when hyperfine is missing.
# Millisecond commands get many runs and a long warm-up, since single runs of them move with
# every hiccup of the machine.
sink=/dev/null
median() {
    local runs=$1; shift
    local warm=2; [ "$runs" -ge 100 ] && warm=30
    if command -v hyperfine >/dev/null; then
        (cd "$out" && hyperfine -N --warmup $warm --min-runs "$runs" --output "$sink" --export-csv h.csv "$*" >/dev/null 2>&1 &&
            awk -F, 'NR==2 {print $4}' h.csv)
    else
        (cd "$out" && for i in $(seq "$runs"); do
            s=$(date +%s%N); "$@" >"$sink" 2>&1; e=$(date +%s%N); echo $(( e - s ))
        done | sort -n | awk '{a[NR]=$1} END {printf "%.6f\n", a[int((NR+1)/2)]/1e9}')
    fi
}
# peak resident memory in KB
peak() { (cd "$out" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { if (a == "") print "-"; else printf "%.2f", a * 1000 }'; }

echo
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, $(uname -sr)"
echo "compile and stackvm linked $linked; floor: the same way, dynfloor: dynamically"
printf "\n%-9s %6s %9s %9s %7s %9s %7s %9s %7s  %s\n" program bytes compile floor c/floor \
    dynfloor c/dyn luac c/luac "peak KB compile/floor/luac"
for p in funcs exprs listing; do
    (cd "$out" && "$compile" $p.src >/dev/null) || { echo "compile failed on $p"; continue; }
    size=$(wc -c <"$out/$p.obj")
    tc=$(median 1000 "$compile" $p.src)
    tf=$(median 1000 "$out/floor-static" $p.src $p.flr "$size")
    td=$(median 1000 "$out/floor" $p.src $p.flr "$size")
    tl=""; command -v luac5.4 >/dev/null && tl=$(median 1000 luac5.4 -o $p.luac $p.lua)
    mc=$(peak "$compile" $p.src); mf=$(peak "$out/floor-static" $p.src $p.flr "$size")
    ml="-"; command -v luac5.4 >/dev/null && ml=$(peak luac5.4 -o $p.luac $p.lua)
    printf "%-9s %6s %9s %9s %7s %9s %7s %9s %7s  %s\n" $p "$(wc -c <"$out/$p.src")" "$(ms "$tc")ms" \
        "$(ms "$tf")ms" "$(ratio "$tc" "$tf")" "$(ms "$td")ms" "$(ratio "$tc" "$td")" \
        "$(ms "$tl")ms" "$(ratio "$tc" "$tl")" "$mc/$mf/$ml"
done
echo "guards: c/floor no worse than in bench/RESULTS.md; c/luac < 1.00 (the Lua sources are the same programs, a little longer)"

# interleaved RUNS CMD...: the commands (each a string) run once each in turn, RUNS times
# over, their output to /dev/null, so that a shared machine's load falls on all of them
# alike; prints each one's median time in seconds, one a line, in order.
interleaved() {
    local runs=$1; shift
    local t; t=$(mktemp -d)
    for ((i = 0; i < runs; i++)); do
        for ((c = 1; c <= $#; c++)); do
            local s; s=$(date +%s%N); (cd "$out" && eval "${!c}") >/dev/null 2>&1
            echo $(( $(date +%s%N) - s )) >>"$t/$c"
        done
    done
    for ((c = 1; c <= $#; c++)); do
        sort -n "$t/$c" | awk '{a[NR]=$1} END {printf "%.6f\n", a[int((NR+1)/2)]/1e9}'
    done
    rm -rf "$t"
}

# The machine's programs write their output to a file; stackvm's and Lua's must agree.
# stackvm runs them as translated machine code, interp on its interpreter (--interp);
# LuaJIT with its compiler off (-joff) and on; all of them interleaved, 10 runs each.
before=${VM_BEFORE:-}
head=""; [ -n "$before" ] && head="before"
printf "\n%-9s %10s %10s %10s %10s %10s %8s %8s %8s %10s  %s\n" program stackvm interp lua5.4 \
    jit-joff luajit vm/lua vm/joff vm/jit "$head" "peak KB stackvm/lua"
for p in loop fib sieve sort matrix strings calls; do
    (cd "$out" && "$compile" $p.src >/dev/null) || { echo "compile failed on $p"; continue; }
    (cd "$out" && "$vm" $p.obj >$p.vm.out 2>&1; "$vm" --interp $p.obj >$p.int.out 2>&1)
    tl=""; tj=""; tk=""; tb=""; note=""
    cmp -s "$out/$p.vm.out" "$out/$p.int.out" || note="  (native and interpreter differ!)"
    cmds=("'$vm' $p.obj" "'$vm' --interp $p.obj")
    if command -v lua5.4 >/dev/null; then
        (cd "$out" && lua5.4 $p.lua >$p.lua.out 2>&1)
        cmp -s "$out/$p.vm.out" "$out/$p.lua.out" || note="  (outputs differ!)"
        cmds+=("lua5.4 $p.lua")
    fi
    command -v luajit >/dev/null && cmds+=("luajit -joff $p.lua" "luajit $p.lua")
    [ -n "$before" ] && cmds+=("'$before' $p.obj")
    mapfile -t times < <(interleaved 10 "${cmds[@]}")
    tv=${times[0]}; ti=${times[1]}; k=2
    command -v lua5.4 >/dev/null && { tl=${times[$k]}; k=$((k + 1)); }
    command -v luajit >/dev/null && { tj=${times[$k]}; tk=${times[$((k + 1))]}; k=$((k + 2)); }
    [ -n "$before" ] && tb="$(ms "${times[$k]}")ms"
    sink=/dev/null
    mv=$(peak "$vm" $p.obj); ml="-"; command -v lua5.4 >/dev/null && ml=$(peak lua5.4 $p.lua)
    printf "%-9s %10s %10s %10s %10s %10s %8s %8s %8s %10s  %s%s\n" $p "$(ms "$tv")ms" "$(ms "$ti")ms" \
        "$(ms "$tl")ms" "$(ms "$tj")ms" "$(ms "$tk")ms" "$(ratio "$tv" "$tl")" "$(ratio "$tv" "$tj")" \
        "$(ratio "$tv" "$tk")" "$tb" "$mv/$ml" "$note"
done
# A learner's short run, as whole processes: hello world, translated and interpreted.
cp examples/hello.src "$out/" && (cd "$out" && "$compile" hello.src >/dev/null)
th=$(median 300 "$vm" hello.obj); thi=$(median 300 "$vm" --interp hello.obj)
echo "hello world, the whole process: $(ms "$th")ms as it runs by default, $(ms "$thi")ms on the interpreter"
# The largest program the compiler takes (funcs), as it runs by default (too short to be
# translated), on the interpreter, and translated at once: the difference is the translation.
tf=$(median 300 "$vm" funcs.obj); tfi=$(median 300 "$vm" --interp funcs.obj)
tft=$(median 300 "$vm" --translate-after 0 funcs.obj)
echo "funcs ($(grep -c . "$out/funcs.src") lines), the whole process: $(ms "$tf")ms by default, $(ms "$tfi")ms on the interpreter, $(ms "$tft")ms translated at once"
echo "target: vm/lua <= 0.50"

# The check: stackvm --check against the checked path it is an instance of (a step limit
# no program reaches), and against the fast path that runs without either.
printf "\n%-9s %10s %10s %10s %8s %8s\n" program fast checked --check chk/chd chk/fast
for p in loop fib sieve sort matrix strings calls; do
    [ -f "$out/$p.obj" ] || continue
    tf=$(median 3 "$vm" $p.obj); tc=$(median 3 "$vm" --max-steps 1000000000000 $p.obj)
    tk=$(median 3 "$vm" --check $p.obj)
    printf "%-9s %10s %10s %10s %8s %8s\n" $p "$(ms "$tf")ms" "$(ms "$tc")ms" "$(ms "$tk")ms" \
        "$(ratio "$tk" "$tc")" "$(ratio "$tk" "$tf")"
done
