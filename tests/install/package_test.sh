#!/bin/bash
# make package's rules: build the Debian package as `make package` does (its own release build,
# linked dynamically, here in BUILDDIR/deb), then read it back: lintian must find no error and
# no warning; its control fields, its file list with owners and modes, a dependency for every
# shared library the tools load, the copyright file carrying LICENSE, the changelog made from
# CHANGELOG.md, the compressed manual pages and the one-file playground made from this build's
# page (BUILDDIR/web, of web_build). The unpacked tools must still compile and run an example.
# Usage: package_test.sh BUILDDIR SOURCEDIR VERSION
set -u
build=$(realpath "$1"); src=$(realpath "$2"); version=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
make -C "$src" package PACKAGE_BUILD="$build/deb" PACKAGE_OUT="$work/out" PLAYGROUND_SITE="$build/web" JOBS=$jobs \
    >"$work/package.log" 2>&1 || { tail -40 "$work/package.log"; echo "FAIL: make package"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/stacktools_${version}_$arch.deb
[ -f "$deb" ] || { ls -R "$work/out"; echo "FAIL: no package stacktools_${version}_$arch.deb"; exit 1; }

# lintian, every tag shown; an error or a warning fails.
lintian --fail-on error,warning --display-level '>=pedantic' --display-experimental "$deb" \
    >"$work/lintian" 2>&1
st=$?
tags=$(grep -E '^[A-Z]: ' "$work/lintian")
{ [ $st = 0 ] && ! grep -qE '^[EW]: ' "$work/lintian"; } || bad "lintian (status $st):"$'\n'"$(cat "$work/lintian")"

field() { dpkg-deb -f "$deb" "$1"; }
for want in "Package:stacktools" "Version:$version" "Architecture:$arch" "Section:devel" \
    "Priority:optional"; do
    f=${want%%:*}; v=${want#*:}
    [ "$(field "$f")" = "$v" ] || bad "control field $f is '$(field "$f")', not '$v'"
done
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
    bad "Maintainer '$(field Maintainer)' is not a name and an address"
desc=$(field Description)
[ "$(echo "$desc" | head -1)" = "compiler and stack machine for a small teaching language" ] ||
    bad "Description's summary is '$(echo "$desc" | head -1)'"
# The long text: lines of one leading blank each, not repeating the summary.
[ "$(echo "$desc" | wc -l)" -ge 3 ] || bad "Description has no long text:"$'\n'"$desc"
echo "$desc" | sed 1d | grep -vq '^ [^ ]' && bad "Description's lines are not indented by one blank:"$'\n'"$desc"
[ "$(echo "$desc" | sed -n 2p)" = " $(echo "$desc" | head -1)" ] && bad "Description repeats its summary"

# Files: the tools, owned by root, executable; every other file root's and 644.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3 >"$work/listing"
awk '{ print $3 }' "$work/listing" >"$work/files"
doc=./usr/share/doc/stacktools
{
    echo ./usr/bin/compile
    echo ./usr/bin/stackvm
    echo ./usr/bin/stacklsp
    echo ./usr/bin/stackgrade
    for f in README.md language.md machine.md debugging.md stackgrade.md stackgrade.schema.json copyright \
        changelog.gz playground.html; do
        echo "$doc/$f"
    done
    for f in $(cd "$src/examples" && ls *.src *.expected *.input); do echo "$doc/examples/$f"; done
    echo ./usr/share/man/man1/compile.1.gz
    echo ./usr/share/man/man1/stackvm.1.gz
    echo ./usr/share/man/man1/stacklsp.1.gz
    echo ./usr/share/man/man1/stackgrade.1.gz
} | sort >"$work/want"
d=$(diff -u --label expected --label package "$work/want" "$work/files") ||
    bad "package files differ:"$'\n'"$d"
while read -r mode owner path; do
    case $path in
    ./usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || bad "$path has mode $mode, not $want"
    [ "$owner" = root/root ] || bad "$path is owned by $owner, not root/root"
done <"$work/listing"

# The tools link the shared libraries, and each library a tool loads must come from a
# package that Depends names.
mkdir "$work/x"; dpkg-deb -x "$deb" "$work/x"
depends=$(field Depends)
libs=$(for t in compile stackvm stacklsp stackgrade; do
    readelf -d "$work/x/usr/bin/$t" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)
for t in compile stackvm stacklsp stackgrade; do
    readelf -d "$work/x/usr/bin/$t" | grep -q '(NEEDED).*\[libc\.so' || bad "packaged $t is not linked dynamically"
done
for lib in $libs; do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
    [ -n "$path" ] || { bad "no path for $lib"; continue; }
    pkg=$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$pkg" ] || pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$pkg" ] || { bad "no package owns $path"; continue; }
    echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -qxF "$pkg" ||
        bad "the tools load $lib from $pkg, which Depends ($depends) does not name"
done

# The copyright file: machine-readable, the holder and the licence's text as LICENSE has them.
copyright=$work/x/usr/share/doc/stacktools/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    bad "copyright is not in the machine-readable format: $(head -1 "$copyright")"
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || bad "copyright does not name '$holder'"
sed -n '/^License: Expat$/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//' >"$work/licence"
sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '/./,$!d' >"$work/licence.want"
d=$(diff -u --label LICENSE --label copyright "$work/licence.want" "$work/licence") ||
    bad "copyright's licence text is not LICENSE's:"$'\n'"$d"

# The changelog: Debian's format, its newest entry the package's version, and the entry's
# items the words of that version's items in CHANGELOG.md, none lost.
zcat "$work/x/usr/share/doc/stacktools/changelog.gz" >"$work/changelog" || bad "changelog.gz is not gzip"
v=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
[ "$v" = "$version" ] || bad "the changelog's newest version is '$v', not $version"
dpkg-parsechangelog -l "$work/changelog" -S Changes | sed '1,2d; s/^ //; s/^\.$//' | tr -s ' \n' '\n\n' |
    grep -vxE -- '[*[]|]|-' | grep . >"$work/words"
awk -v h="## $version (" 'index($0, h) == 1 { on = 1; next } /^## / { on = 0 } on' "$src/CHANGELOG.md" |
    tr -s ' \n' '\n\n' | grep -vxE -- '[*-]|###' | grep . >"$work/words.want"
[ -s "$work/words.want" ] || bad "CHANGELOG.md has no items under '## $version ('"
d=$(diff -u --label CHANGELOG.md --label changelog "$work/words.want" "$work/words") ||
    bad "the changelog's words differ from CHANGELOG.md's:"$'\n'"$d"

# The manual pages, compressed, are the pages of man/.
for p in compile stackvm stacklsp stackgrade; do
    zcat "$work/x/usr/share/man/man1/$p.1.gz" | cmp -s - "$src/man/$p.1" || bad "packaged $p.1.gz is not man/$p.1"
done

# The playground beside the docs is the one file `make offline` writes from the same page.
node "$src/web/offline.mjs" "$build/web" "$work/playground.html" >/dev/null 2>&1 || bad "offline.mjs failed"
cmp -s "$work/playground.html" "$work/x/usr/share/doc/stacktools/playground.html" ||
    bad "packaged playground.html is not the one-file page of $build/web"

# The unpacked tools work.
cp "$src/examples/hello.src" "$work/"
(cd "$work" && "$work/x/usr/bin/compile" hello.src >/dev/null) || bad "packaged compile failed"
"$work/x/usr/bin/stackvm" "$work/hello.obj" >"$work/hello.out" 2>&1 || bad "packaged stackvm failed"
cmp -s "$work/hello.out" "$src/examples/hello.expected" || bad "packaged tools print $(cat "$work/hello.out")"
{ echo "=== hello"; echo "--- output"; cat "$src/examples/hello.expected"; } >"$work/hello.cases"
(cd "$work" && "$work/x/usr/bin/stackgrade" hello.cases hello.src >"$work/grade.out" 2>&1) ||
    bad "packaged stackgrade failed: $(cat "$work/grade.out")"

if [ $fail = 0 ]; then
    echo "package: $(basename "$deb"), $(wc -l <"$work/files") files, Depends: $depends"
    echo "lintian: no errors or warnings; tags left: ${tags:-none}"
fi
exit $fail
