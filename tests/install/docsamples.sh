#!/bin/bash
# The code samples of a Markdown document, checked against the real tools. A fenced block's
# info string says what it is:
#   program   a whole source file that compiles (status 0, an object file written)
#   error     a whole source file that fails; the `message` block after it holds the exact
#             line the compiler prints last
#   message   the error line of the `error` sample before it
#   output    the exact standard output of stackvm running the sample before it
#   input     standard input for that run (none: empty input)
#   listing   lines that appear, one after another, in the compiler's output for the sample
#   tokens    the exact token stream the layout rule delivers for the sample (tokdump)
#   object    the exact object file the compiler writes for the sample
#   trace     the exact standard error of `stackvm --trace` running the sample
#   handlers  the exact standard output of `stackvm --handlers` for the sample
#   map       the exact map of source positions `compile prog.src -g` writes for the sample
#   placed    the exact standard error of stackvm running the sample compiled with -g as
#             prog.src, its map beside it
#   checked   the same with `stackvm --check`
#   diagnostics  the exact standard error of `compile prog.src -W` for the sample, as prog.src
# Blocks with any other info string (ebnf, text, sh...) are prose and not run.
# Usage: docsamples.sh COMPILE STACKVM TOKDUMP DOC.md
set -u
compile=$(realpath "$1"); stackvm=$(realpath "$2"); tokdump=$(realpath "$3"); doc=$(realpath "$4")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# Split the document: sample k goes to k.program or k.error, the blocks after it to k.KIND;
# k.line is the line of the sample's opening fence, for the messages.
awk -v dir="$work" '
    /^```/ && !open {
        kind = substr($0, 4); sub(/[ \t].*/, "", kind); open = 1; out = ""
        if (kind == "program" || kind == "error") {
            k++; out = dir "/" k "." kind; print NR > (dir "/" k ".line"); close(dir "/" k ".line")
        } else if (kind ~ /^(message|output|input|listing|tokens|object|trace|handlers|map|diagnostics|placed|checked)$/) {
            if (!k) { print "a " kind " block at line " NR " before any sample" > "/dev/stderr"; exit 1 }
            out = dir "/" k "." kind
            if (out in seen) { print "a second " kind " block at line " NR > "/dev/stderr"; exit 1 }
        }
        if (out != "") { seen[out] = 1; printf "" > out }
        next
    }
    /^```/ && open { open = 0; if (out != "") close(out); next }
    open && out != "" { print > out }
' "$doc" || exit 1

pass=0; fail=0
for line in $(ls "$work" | sed -n 's/^\([0-9]*\)\.line$/\1/p' | sort -n); do
    k=$line; at=$(cat "$work/$k.line")
    dir=$work/run$k; mkdir "$dir"
    msg=""
    if [ -f "$work/$k.program" ]; then kind=program; else kind=error; fi
    cp "$work/$k.$kind" "$dir/sample.src"
    (cd "$dir" && "$compile" sample.src >stdout 2>stderr; echo $? >status)
    st=$(cat "$dir/status")
    [ -s "$dir/stderr" ] && msg+="compile wrote to standard error: $(head -3 "$dir/stderr")"$'\n'
    if [ $kind = program ]; then
        [ "$st" = 0 ] || msg+="does not compile (status $st): $(tail -1 "$dir/stdout")"$'\n'
        [ -f "$work/$k.message" ] && msg+="a program sample with a message block"$'\n'
    else
        [ "$st" = 255 ] || msg+="compiles with status $st, but is marked as an error"$'\n'
        [ -f "$dir/sample.obj" ] && msg+="wrote an object file"$'\n'
        if [ -f "$work/$k.message" ]; then
            d=$(diff -u --label document --label compile "$work/$k.message" <(tail -1 "$dir/stdout")) ||
                msg+="the error line differs:"$'\n'"$d"$'\n'
        else
            msg+="an error sample without a message block"$'\n'
        fi
    fi
    if [ -f "$work/$k.listing" ]; then
        # The block's lines must stand together, in order, somewhere in the output.
        awk 'NR == FNR { want[n++] = $0; next }
             { got[m++] = $0 }
             END { for (i = 0; i + n <= m; i++) { for (j = 0; j < n && got[i + j] == want[j]; j++);
                   if (j == n) exit 0 }
                   exit 1 }' "$work/$k.listing" "$dir/stdout" ||
            msg+="the listing lines are not in the compiler's output:"$'\n'"$(sed 's/^/      /' "$work/$k.listing")"$'\n'"    it printed:"$'\n'"$(sed 's/^/      /' "$dir/stdout")"$'\n'
    fi
    if [ -f "$work/$k.tokens" ]; then
        (cd "$dir" && "$tokdump" sample.src >tokens 2>&1)
        d=$(diff -u --label document --label tokdump "$work/$k.tokens" "$dir/tokens") ||
            msg+="the token stream differs:"$'\n'"$d"$'\n'
    fi
    if [ -f "$work/$k.object" ]; then
        if [ -f "$dir/sample.obj" ]; then
            d=$(diff -u --label document --label compile "$work/$k.object" "$dir/sample.obj") ||
                msg+="the object file differs:"$'\n'"$d"$'\n'
        else
            msg+="an object block, but no object file was written"$'\n'
        fi
    fi
    if [ -f "$work/$k.diagnostics" ]; then
        mkdir "$dir/w"; cp "$work/$k.$kind" "$dir/w/prog.src"
        (cd "$dir/w" && "$compile" prog.src -W >stdout 2>stderr; echo $? >status)
        d=$(diff -u --label document --label compile "$work/$k.diagnostics" "$dir/w/stderr") ||
            msg+="the diagnostics of -W differ:"$'\n'"$d"$'\n'
        cmp -s "$dir/stdout" "$dir/w/stdout" && cmp -s "$dir/status" "$dir/w/status" ||
            msg+="with -W, standard output or the exit status differs"$'\n'
    fi
    for block in placed:"" checked:--check; do
        [ -f "$work/$k.${block%:*}" ] || continue
        mkdir -p "$dir/p" && cp "$dir/sample.src" "$dir/p/prog.src"
        pin=/dev/null; [ -f "$work/$k.input" ] && pin=$work/$k.input
        # shellcheck disable=SC2086 # the option, or none
        (cd "$dir/p" && "$compile" prog.src -g >/dev/null 2>&1 &&
            "$stackvm" ${block#*:} prog.obj <"$pin" >/dev/null 2>"${block%:*}")
        d=$(diff -u --label document --label "stackvm ${block#*:}" "$work/$k.${block%:*}" "$dir/p/${block%:*}") ||
            msg+="what stackvm ${block#*:} prints with the map differs:"$'\n'"$d"$'\n'
    done
    if [ -f "$work/$k.map" ]; then
        mkdir -p "$dir/g" && cp "$dir/sample.src" "$dir/g/prog.src"
        (cd "$dir/g" && "$compile" prog.src -g >/dev/null 2>&1)
        if [ -f "$dir/g/prog.map" ]; then
            d=$(diff -u --label document --label compile "$work/$k.map" "$dir/g/prog.map") ||
                msg+="the map differs:"$'\n'"$d"$'\n'
        else
            msg+="a map block, but no map was written"$'\n'
        fi
    fi
    input=/dev/null; [ -f "$work/$k.input" ] && input=$work/$k.input
    if [ -f "$work/$k.trace" ] && [ -f "$dir/sample.obj" ]; then
        "$stackvm" --trace "$dir/sample.obj" <"$input" >/dev/null 2>"$dir/trace"
        d=$(diff -u --label document --label stackvm "$work/$k.trace" "$dir/trace") ||
            msg+="the trace differs:"$'\n'"$d"$'\n'
    elif [ -f "$work/$k.trace" ]; then
        msg+="a trace block, but no object file to run"$'\n'
    fi
    if [ -f "$work/$k.handlers" ] && [ -f "$dir/sample.obj" ]; then
        "$stackvm" --handlers "$dir/sample.obj" >"$dir/handlers" 2>&1
        d=$(diff -u --label document --label stackvm "$work/$k.handlers" "$dir/handlers") ||
            msg+="the handlers differ:"$'\n'"$d"$'\n'
    elif [ -f "$work/$k.handlers" ]; then
        msg+="a handlers block, but no object file to run"$'\n'
    fi
    if [ -f "$work/$k.output" ]; then
        if [ -f "$dir/sample.obj" ]; then
            "$stackvm" "$dir/sample.obj" <"$input" >"$dir/out" 2>"$dir/err"
            vst=$?
            [ $vst = 0 ] || msg+="stackvm ended with status $vst: $(cat "$dir/err")"$'\n'
            d=$(diff -u --label document --label stackvm "$work/$k.output" "$dir/out") ||
                msg+="the program's output differs:"$'\n'"$d"$'\n'
        else
            msg+="an output block, but no object file to run"$'\n'
        fi
    fi
    if [ -z "$msg" ]; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL $(basename "$doc"):$at: the $kind sample"
        printf '%s' "$msg" | sed 's/^/    /'
        sed 's/^/    | /' "$work/$k.$kind"
    fi
done
[ $((pass + fail)) -gt 0 ] || { echo "FAIL: no sample in $doc"; exit 1; }
echo "$(basename "$doc"): $pass passed, $fail failed"
[ $fail = 0 ]
