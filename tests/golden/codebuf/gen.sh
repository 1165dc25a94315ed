#!/bin/bash
# Writes the code buffer cases. main's code runs from address 3: fun, the body, ret.
# A print item "1" is two words (lit 1, sys 1); 2497 of them fill addresses 4 to 4997.
cd "$(dirname "$0")"
ones() { local s=1; for ((i = 1; i < $1; i++)); do s+=", 1"; done; printf '%s' "$s"; }
prints() { printf '  print(%s)\n  print(%s)\n  print(%s' "$(ones 1000)" "$(ones 1000)" "$(ones 497)"; }
{
    echo "// Code that ends exactly at the last address, 4999: the ret of main"
    echo "main()"; prints; echo ")"
    echo "  x = x + 1"
} >fits.src
{
    echo "// One word more than fits: the final ret would land at 5000"
    echo "main()"; prints; echo ")"
    echo "  x = x + 1"
    echo "  x = x + 1"
} >full.src
{
    echo "// The first word past the buffer is an instruction without argument (the sub)"
    echo "main()"; prints; echo ")"
    echo "  x = y - z"
} >fullword.src
{
    echo "// The word at 5000 is also a literal out of range: the full buffer is reported"
    echo "main()"; prints; echo ", 1, 8388608)"
} >fullandbad.src
