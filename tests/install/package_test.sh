#!/bin/bash
# make package's rules: build the Debian package of the build with CPack, then read it back
# with dpkg-deb: its control fields, its file list with owners and modes, and a dependency
# for every shared library the binaries load (none when they are linked statically). The
# unpacked tools must still compile and run an example.
# Usage: package_test.sh BUILDDIR SOURCEDIR VERSION
set -u
build=$(realpath "$1"); src=$(realpath "$2"); version=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/stacktools_${version}_$arch.deb
[ -f "$deb" ] || { ls -R "$work/out"; echo "FAIL: no package stacktools_${version}_$arch.deb"; exit 1; }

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
{
    echo ./usr/bin/compile
    echo ./usr/bin/stackvm
    for f in README.md language.md machine.md; do echo "./usr/share/doc/stacktools/$f"; done
    for f in $(cd "$src/examples" && ls *.src *.expected *.input); do
        echo "./usr/share/doc/stacktools/examples/$f"
    done
    echo ./usr/share/man/man1/compile.1
    echo ./usr/share/man/man1/stackvm.1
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

# Depends: each library a tool loads must come from a package that Depends names.
mkdir "$work/x"; dpkg-deb -x "$deb" "$work/x"
depends=$(field Depends)
libs=$(for t in compile stackvm; do
    readelf -d "$work/x/usr/bin/$t" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)
if [ -z "$libs" ]; then
    [ -z "$depends" ] || bad "statically linked tools, yet Depends: $depends"
else
    for lib in $libs; do
        path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
        [ -n "$path" ] || { bad "no path for $lib"; continue; }
        pkg=$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$pkg" ] || pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$pkg" ] || { bad "no package owns $path"; continue; }
        echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -qxF "$pkg" ||
            bad "the tools load $lib from $pkg, which Depends ($depends) does not name"
    done
fi

# The unpacked tools work.
cp "$src/examples/hello.src" "$work/"
(cd "$work" && "$work/x/usr/bin/compile" hello.src >/dev/null) || bad "packaged compile failed"
"$work/x/usr/bin/stackvm" "$work/hello.obj" >"$work/hello.out" 2>&1 || bad "packaged stackvm failed"
cmp -s "$work/hello.out" "$src/examples/hello.expected" || bad "packaged tools print $(cat "$work/hello.out")"

[ $fail = 0 ] && echo "package: $(basename "$deb"), $(wc -l <"$work/files") files, Depends: ${depends:-none}"
exit $fail
