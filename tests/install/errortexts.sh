#!/bin/bash
# Every message a tool can print is documented: the texts are read out of the tool's sources
# (up to the first number or name filled in) and each must appear in every document given,
# manual pages as man renders them, Markdown as written, blanks and line breaks aside.
# Usage: errortexts.sh compile|stackvm SOURCEDIR DOC...
set -u
tool=$1; src=$(realpath "$2"); shift 2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0

# The calls that print a message, by tool; the message is the first string literal in them.
if [ "$tool" = compile ]; then
    files=$(ls "$src"/driver/*.cpp "$src"/lexer/*.cpp "$src"/parser/*.cpp "$src"/store/*.cpp \
        "$src"/codegen/*.cpp "$src"/output/*.cpp)
    calls='(fatal|failplain|expect\(tk[A-Z]+,|snprintf\(msg, sizeof msg,) *\(? *"'
else
    files=$(ls "$src"/stackvm/*.cpp)
    calls='(msg = |loaderr\([a-z]+, |return fail\(|fprintf\(stderr, |snprintf\(msgbuf, sizeof msgbuf, )"'
fi
grep -hoE "$calls[^\"]*\"" $files | sed -E "s/^.*\"([^\"]*)\"$/\1/" |
    sed -E 's/\\n//g; s/%.*//; s/[ (]+$//' | grep -v '^$' | sort -u >"$work/texts"
[ -s "$work/texts" ] || { echo "FAIL: no message found in the $tool sources"; exit 1; }

for doc in "$@"; do
    case $doc in
    *.[1-9]) MANWIDTH=20000 man -l "$doc" 2>/dev/null ;;
    *) cat "$doc" ;;
    esac | tr -s ' \t\n' '   ' >"$work/doc"
    while IFS= read -r text; do
        grep -qF -- "$text" "$work/doc" ||
            { echo "FAIL: $(basename "$doc") does not mention \"$text\""; fail=1; }
    done <"$work/texts"
done
[ $fail = 0 ] && echo "$tool: $(wc -l <"$work/texts") message texts, each in $# documents"
exit $fail
