#!/bin/bash
# make install's rules: install the build into a temporary DESTDIR under a prefix, check that
# exactly the expected files arrive with the right modes, then compile and run every example
# with the installed tools from the installed examples, as a user of the installed copy would.
# Usage: install_test.sh BUILDDIR SOURCEDIR
set -u
build=$(realpath "$1"); src=$(realpath "$2")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
prefix=/opt/stacktools-test
root=$work/root
fail=0
bad() { echo "FAIL: $*"; fail=1; }

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

# Everything must land under DESTDIR/PREFIX, and only the expected files.
(cd "$root" && find . -type f | sort) >"$work/files"
{
    echo ".$prefix/bin/compile"
    echo ".$prefix/bin/stackvm"
    echo ".$prefix/bin/stacklsp"
    echo ".$prefix/bin/stackgrade"
    for f in README.md language.md machine.md debugging.md stackgrade.md stackgrade.schema.json LICENSE CHANGELOG.md; do
        echo ".$prefix/share/doc/stacktools/$f"
    done
    for f in $(cd "$src/examples" && ls *.src *.expected *.input); do
        echo ".$prefix/share/doc/stacktools/examples/$f"
    done
    echo ".$prefix/share/man/man1/compile.1.gz"
    echo ".$prefix/share/man/man1/stackvm.1.gz"
    echo ".$prefix/share/man/man1/stacklsp.1.gz"
    echo ".$prefix/share/man/man1/stackgrade.1.gz"
} | sort >"$work/want"
d=$(diff -u --label expected --label installed "$work/want" "$work/files") ||
    bad "installed files differ:"$'\n'"$d"

for f in compile stackvm stacklsp stackgrade; do
    [ -x "$root$prefix/bin/$f" ] || bad "$prefix/bin/$f is not executable"
done
for f in "$root$prefix"/share/man/man1/* "$root$prefix"/share/doc/stacktools/*; do
    [ -d "$f" ] && continue
    [ "$(stat -c %a "$f")" = 644 ] || bad "${f#$root} has mode $(stat -c %a "$f"), not 644"
done
doc=$root$prefix/share/doc/stacktools; man1=$root$prefix/share/man/man1
for f in README.md docs/language.md docs/machine.md docs/debugging.md docs/stackgrade.md docs/stackgrade.schema.json \
    LICENSE CHANGELOG.md; do
    cmp -s "$src/$f" "$doc/$(basename "$f")" || bad "installed $(basename "$f") is not $f"
done
# The manual pages compressed, as man reads them, with no time stamp in them.
for p in compile.1 stackvm.1 stackgrade.1; do
    zcat "$man1/$p.gz" | cmp -s - "$src/man/$p" || bad "installed $p.gz is not man/$p compressed"
    [ "$(od -An -tx1 -j4 -N4 "$man1/$p.gz" | tr -d ' ')" = 00000000 ] || bad "installed $p.gz has a time stamp"
    MANWIDTH=80 man -l "$man1/$p.gz" 2>&1 | grep -q '^NAME' || bad "man -l cannot show the installed $p.gz"
done

# Each example, compiled and run by the installed tools in a directory of its own.
bin=$root$prefix/bin
ex=$root$prefix/share/doc/stacktools/examples
n=0
for s in "$ex"/*.src; do
    name=$(basename "$s" .src); n=$((n + 1))
    mkdir "$work/$name"; cp "$s" "$work/$name/"
    (cd "$work/$name" && "$bin/compile" "$name.src" >listing) ||
        { bad "installed compile failed on $name.src: $(tail -1 "$work/$name/listing")"; continue; }
    input=/dev/null; [ -f "$ex/$name.input" ] && input=$ex/$name.input
    "$bin/stackvm" "$work/$name/$name.obj" <"$input" >"$work/$name/out" 2>"$work/$name/err"
    st=$?
    [ $st = 0 ] || bad "installed stackvm on $name.obj: status $st: $(cat "$work/$name/err")"
    d=$(diff -u --label expected --label actual "$ex/$name.expected" "$work/$name/out") ||
        bad "output of $name differs:"$'\n'"$d"
done
[ $n -gt 0 ] || bad "no example was installed"

# The installed stackgrade grades an installed example with the installed compile beside it,
# writing nothing beside the source.
mkdir "$work/grade"; cp "$ex/hello.src" "$work/grade/"
{ echo "=== hello"; echo "--- output"; cat "$ex/hello.expected"; } >"$work/grade/hello.cases"
(cd "$work/grade" && "$bin/stackgrade" hello.cases hello.src >report 2>&1) ||
    bad "installed stackgrade failed on hello.src:"$'\n'"$(cat "$work/grade/report")"
grep -q '^== hello.src: 1 of 1 points$' "$work/grade/report" || bad "installed stackgrade says: $(cat "$work/grade/report")"
[ "$(ls "$work/grade")" = "$(printf 'hello.cases\nhello.src\nreport')" ] ||
    bad "installed stackgrade wrote beside the source: $(ls "$work/grade")"
[ $fail = 0 ] && echo "install: $n examples compiled and run with the installed tools"
exit $fail
