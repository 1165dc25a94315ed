#!/bin/bash
# seqs.sh: which instruction sequences the compiler emits most, the measure behind the
# machine's fused handlers. Static: runs of 2 to 6 words in the code listings of examples/
# and bench/vm/. Dynamic: runs as executed, from `stackvm --trace` over the first STEPS
# instructions of each program (a run goes on across a word and the next, or a jmp or a
# call and its target), the examples and the benchmarks apart, each program weighted equally.
# Usage: seqs.sh ROOT [STEPS] [TOP]   (the release build in ROOT/build must exist)
set -u
root=$(realpath "${1:-.}"); steps=${2:-2000000}; top=${3:-12}
compile=$root/build/bin/compile; vm=$root/build/bin/stackvm
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
for f in "$root"/examples/*.src "$root"/examples/*.input; do cp "$f" "$work/ex-${f##*/}"; done
for f in "$root"/bench/vm/*.src; do cp "$f" "$work/bench-${f##*/}"; done
cd "$work" || exit 2

# A word's name: its mnemonic, and for sys the service, which decides what it does.
key='function key(t) { sub(/\.L.*/, "", t); if (t !~ /^sys\./) sub(/\..*/, "", t); return t }'

for src in *.src; do "$compile" "$src" >"${src%.src}.lst" || exit 2; done
echo "== static: runs of words in the listings of $(ls *.src | wc -l) programs"
awk "$key"'
    # Listing lines: "N :name", then "    word" or "N     word"; a new function, a jump
    # or a return ends a run.
    / :/ { n = 0; next }
    { t = key($NF); w[++n] = t
      for (k = 2; k <= 6 && k <= n; k++) {
          s = w[n - k + 1]; for (i = n - k + 2; i <= n; i++) s = s " " w[i]; c[k, s]++
      }
      if (t ~ /^(jmp|jt|jf|ret)$/) n = 0 }
    END { for (x in c) { split(x, p, SUBSEP); print p[1] "\t" c[x] "\t" p[2] } }' *.lst |
    sort -t"$(printf '\t')" -k1,1n -k2,2nr | awk -F'\t' -v top="$top" \
        '$1 != last { last = $1; n = 0; print "-- " $1 " words" } ++n <= top { printf "%8d  %s\n", $2, $3 }'

echo
dynamic() {
echo "== dynamic, $1: executed runs over the first $steps instructions of each program"
for obj in $2-*.obj; do
    input=/dev/null; [ -f "${obj%.obj}.input" ] && input=${obj%.obj}.input
    "$vm" --trace --max-steps "$steps" "$obj" <"$input" 2>&1 >/dev/null |
        awk -F'\t' "$key"'
        NF >= 3 { pc = $1 + 0; t = key($2)
          go = n > 0 && (pc == last + 1 && lt !~ /^(jt|jf|ret)$/ || lt ~ /^(jmp|call)$/)
          if (!go) n = 0
          w[++n] = t; total++
          for (k = 2; k <= 6 && k <= n; k++) {
              s = w[n - k + 1]; for (i = n - k + 2; i <= n; i++) s = s " " w[i]; c[k, s]++
          }
          if (n == 6) { for (i = 1; i < 6; i++) w[i] = w[i + 1]; n = 5 }
          single[t]++; last = pc; lt = t }
        END { for (x in c) { split(x, p, SUBSEP); print p[1] "\t" c[x] / total "\t" p[2] }
              for (x in single) print 1 "\t" single[x] / total "\t" x }'
done | awk -F'\t' '{ c[$1 "\t" $3] += $2 } END { for (x in c) { split(x, p, "\t"); print p[1] "\t" c[x] "\t" p[2] } }' |
    sort -t"$(printf '\t')" -k1,1n -k2,2gr | awk -F'\t' -v top="$top" -v np="$(ls $2-*.obj | wc -l)" \
        '$1 != last { last = $1; n = 0; print "-- " $1 " words (share of all executed instructions, per cent)" }
         ++n <= top { printf "%8.2f  %s\n", 100 * $2 / np, $3 }'
}
dynamic examples ex
echo
dynamic "bench/vm" bench
