#!/bin/bash
# Writes the parse stack cases: each stack filled exactly, then one entry past it.
cd "$(dirname "$0")"
rep() { local s=""; for ((i = 0; i < $2; i++)); do s+="$1"; done; printf '%s' "$s"; }

# Parser stack, 1999 entries: the driver's MARK, main's symbol index, the block's MARK, then
# one nil per empty statement. The line's explicit ";" are followed by the layout rule's own.
{ echo "// 1996 empty statements fill the parser stack: 1995 written and the layout's last one"
  echo "main()"; echo "  $(rep ";" 1995)"; } >parser1999.src
{ echo "// A 1997th empty statement does not fit: the layout's final ; overflows"
  echo "main()"; echo "  $(rep ";" 1996)"; } >parser2000.src

# Operator stack, 99 entries: each "a+(" holds a marker and a "+", the innermost expression
# its marker alone (and with "a" one more "+").
ops() { echo "main()"; echo "  x = $(rep "a+(" 49)$1$(rep ")" 49)"; }
{ echo "// 49 open sums and an innermost operand fill the operator stack: 99 entries"; ops a; } >operator99.src
{ echo "// One more operator in the innermost expression does not fit"; ops "a+a"; } >operator100.src

# String stack, 49 entries: each name of a call waits there until its arguments are parsed.
calls() { echo "f(a)"; echo "  return a"; echo "main()"; echo "  x = $(rep "f(" $1)1$(rep ")" $1)"; }
{ echo "// 49 nested calls keep 49 names on the string stack"; calls 49; } >string49.src
{ echo "// A 50th nested call does not fit the string stack"; calls 50; } >string50.src
