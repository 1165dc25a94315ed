#!/bin/bash
# Writes the limit cases, each a pair: one source that fills a limit exactly, one that goes
# one past it. Run from anywhere; the .src files are committed, this only regenerates them.
cd "$(dirname "$0")"
rep() { local s=""; for ((i = 0; i < $2; i++)); do s+="$1"; done; printf '%s' "$s"; }
# seq_list PREFIX FROM TO SEP: PREFIXFROM, ..., PREFIXTO
seq_list() { local s="$1$2"; for ((i = $2 + 1; i <= $3; i++)); do s+="$4$1$i"; done; printf '%s' "$s"; }

# Token text: 255 characters fit the token buffer, 256 do not. A 255-character name is
# scanned and stacked whole and then refused by the symbol table.
{ echo "// A 255-character name is scanned whole; the symbol table then refuses it"
  echo "main()"; echo "  $(rep a 255) = 1"; } >ident255.src
{ echo "// A 256-character name does not fit the token text"
  echo "main()"; echo "  $(rep a 256) = 1"; } >ident256.src
{ echo "// A string literal of 255 characters, the longest token text"
  echo "main()"; echo "  print(\"$(rep s 255)\")"; } >string255.src
{ echo "// A string literal of 256 characters, quotes not counted"
  echo "main()"; echo "  print(\"$(rep s 256)\")"; } >string256.src
{ echo "// The length check counts every byte between the quotes, a NUL byte too"
  echo "main()"; printf '  print("ab\0%s")\n' "$(rep s 253)"; } >nulstring256.src

# Names: 31 characters are kept whole in every position; 32 are refused in every position,
# never cut down to a name that already exists.
n31g=global_scalar_of_31_characters_
n31f=function_name_of_31_characters_
n31p=parameter_name_31_characters___
n31l=local_variable_31_characters___
{ echo "// 31-character names as a global, a function, a parameter, a local and a callee"
  echo "$n31g"; echo "$n31f($n31p)"; echo "  $n31l = $n31p + $n31g"; echo "  return $n31l"
  echo "main()"; echo "  print($n31f(1))"; } >name31.src
{ echo "// A 32-character global scalar"; echo "${n31g}x"; } >name32global.src
{ echo "// A 32-character function name: refused before it is printed"
  echo "${n31f}x()"; echo "  return 1"; } >name32fun.src
{ echo "// A 32-character parameter"; echo "f(${n31p}x)"; echo "  return 1"; } >name32formal.src
{ echo "// A 32-character local whose first 31 characters name an existing local"
  echo "main()"; echo "  $n31l = 1"; echo "  ${n31l}x = 2"; } >name32local.src
{ echo "// A call of a 32-character name whose first 31 characters name a function"
  echo "$n31f()"; echo "  return 1"; echo "main()"; echo "  print(${n31f}x())"; } >name32call.src

# Global symbols: main and 498 more fit, the 499th declaration fails.
globals() { for ((k = 1; k <= $1; k += 20)); do
    local e=$((k + 19)); [ $e -gt $1 ] && e=$1; seq_list g $k $e ", "; echo; done; }
{ echo "// main and 498 global scalars fill the global symbol table"; globals 498; } >globals498.src
{ echo "// The 499th global declaration after main does not fit"; globals 498
  echo "g499, g500"; } >globals499.src

# Locals: 99 per function, parameters included; the count starts again in the next function.
{ echo "// 99 locals in each of two functions: 2 parameters and 97 names, then 99 names"
  echo "f(p1, p2)"; echo "  print($(seq_list a 3 99 ", "))"
  echo "main()"; echo "  print($(seq_list b 1 99 ", "))"; } >locals99.src
{ echo "// A 100th local in one function does not fit"
  echo "main()"; echo "  print($(seq_list b 1 100 ", "))"; } >locals100.src

# Global data: 1000 words from address 1000 up to the string area at 2000.
{ echo "// Global data of exactly 1000 words; an array of length 0 at the very end takes none"
  echo "a[998]"; echo "b, c"; echo "z[0]"; } >data1000.src
{ echo "// One word of global data past 1000 overflows into the string area"
  echo "a[998]"; echo "b, c, d"; } >data1001.src
{ echo "// The largest array size overflows the data; the sum must not wrap around"
  echo "x"; echo "a[2147483647]"; } >datahuge.src
{ echo "// The data area is checked before the name: a redefinition that does not fit overflows"
  echo "a[1000]"; echo "a"; } >dataorder.src

# Number literals: 2147483647 is the largest.
{ echo "// The largest number literal and leading zeros; the number is too wide for one code word"
  echo "main()"; echo "  x = 0002147483647"; } >nummax.src
{ echo "// A number literal one above the largest"; echo "main()"; echo "  x = 2147483648"; } >numbig.src
{ echo "// An array size one above the largest number"; echo "a[2147483648]"; } >arraybig.src

# Indentation: the base level and 98 nested levels fit the indentation stack.
nest() { echo "main()"; for ((k = 2; k < $1; k++)); do printf '%*sif (a)\n' $((k - 1)) ""; done
    printf '%*sx = 1\n' $(($1 - 1)) ""; }
{ echo "// 98 levels nested in the base level, the deepest at column 99"; nest 99; } >depth98.src
{ echo "// A 99th nested level, at column 100, is too deep"; nest 100; } >depth99.src

# Data area: 5000 bytes of literals, each with its zero byte. 19 literals of 255 characters
# take 4864 bytes; the last one takes the remaining 136 with 135 characters.
data() { echo "main()"; for ((k = 0; k < 19; k++)); do echo "  print(\"$(rep $((k % 10)) 255)\")"; done
    echo "  print(\"$(rep z $1)\")"; }
{ echo "// String literals that fill the data area exactly: 5000 bytes, zero bytes included"; data 135; } >data5000.src
{ echo "// One byte more than the data area holds"; data 136; } >data5001.src
