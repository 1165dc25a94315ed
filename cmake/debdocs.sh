#!/bin/bash
# The Debian package's changelog.gz and copyright, made from CHANGELOG.md and LICENSE when the
# package is built. Each released version of CHANGELOG.md (a heading "## VERSION (YYYY-MM-DD)")
# becomes an entry of the Debian changelog, its items wrapped to the format's width; the
# Unreleased heading is left out, since nothing under it has been released. The newest version
# must be the project's, so that the package and its changelog agree.
# Usage: debdocs.sh CHANGELOG LICENSE PACKAGE VERSION MAINTAINER OUTDIR
set -euo pipefail
changelog=$1 license=$2 package=$3 version=$4 maintainer=$5 out=$6
mkdir -p "$out"
fail() { echo "debdocs: $*" >&2; exit 1; }

# item TEXT: one changelog item, "  * " before its first line and four blanks before the rest,
# no line over 80 columns.
item() {
    printf '%s\n' "$1" | fold -s -w 74 | sed 's/ *$//' | sed '1s/^/  * /; 2,$s/^/    /'
}

entries=$(mktemp); trap 'rm -f "$entries"' EXIT
state=before text="" newest="" items=0
flush() { # the item gathered so far
    if [ -n "$text" ]; then
        item "$text"
        items=$((items + 1))
    fi
    text=""
}
end() { # the entry being written
    flush
    [ "$items" -gt 0 ] || fail "$changelog: version $v has no items"
    printf '\n -- %s  %s\n' "$maintainer" "$(LC_ALL=C TZ=UTC date -R -d "$d 00:00")"
}
{
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        '## Unreleased')
            if [ $state = in ]; then end; fi
            state=skip
            ;;
        '## '*)
            [[ $line =~ ^'## '([0-9][0-9A-Za-z.+~-]*)' ('([0-9]{4}-[0-9]{2}-[0-9]{2})')'$ ]] ||
                fail "$changelog: '$line' is not '## VERSION (YYYY-MM-DD)' nor '## Unreleased'"
            if [ $state = in ]; then end; echo; fi
            v=${BASH_REMATCH[1]} d=${BASH_REMATCH[2]} items=0 state=in
            date -d "$d" >/dev/null 2>&1 || fail "$changelog: no such day as $d"
            [ -n "$newest" ] || newest=$v
            printf '%s (%s) unstable; urgency=medium\n\n' "$package" "$v"
            ;;
        *)
            if [ $state != in ]; then continue; fi
            case $line in
            '### '*) flush; printf '  [ %s ]\n' "${line#'### '}" ;;
            '- '*) flush; text=${line#'- '} ;;
            '') flush ;;
            # A continuation of the item, or a paragraph of its own.
            *) text=${text:+$text }$(printf '%s' "$line" | sed 's/^ *//') ;;
            esac
            ;;
        esac
    done <"$changelog"
    if [ $state = in ]; then end; fi
} >"$entries"
[ -n "$newest" ] || fail "$changelog: no released version"
[ "$newest" = "$version" ] ||
    fail "$changelog: the newest version is $newest, the project's is $version"
gzip -9n <"$entries" >"$out/changelog.gz"

# The copyright file in the machine-readable format: the holder from LICENSE's Copyright line,
# the licence's text after it (Debian's name for this licence is Expat).
holder=$(sed -n 's/^Copyright (c) //p' "$license" | head -1)
[ -n "$holder" ] || fail "$license: no 'Copyright (c)' line"
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: $package"
    echo "Upstream-Contact: $maintainer"
    echo
    echo "Files: *"
    echo "Copyright: $holder"
    echo "License: Expat"
    sed '1,/^Copyright (c) /d' "$license" | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
} >"$out/copyright"
