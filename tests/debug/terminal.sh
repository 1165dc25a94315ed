#!/bin/bash
# The terminal debugger on a terminal, under tmux: the prompt, line editing, the history
# (an arrow key brings back a command) and Ctrl-C, which stops an endless loop at its next
# instruction and returns to the prompt, and at the prompt drops the line. Each step waits for what the screen must show.
# Usage: terminal.sh COMPILE STACKVM
set -u
compile=$(realpath "$1")
stackvm=$(realpath "$2")
work=$(mktemp -d)
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cat >"$work/loop.src" <<'SRC'
// An endless loop, for Ctrl-C
main()
  i = 0
  while (1)
    i = i + 1
SRC
(cd "$work" && "$compile" loop.src -g >/dev/null) || { echo "FAIL: loop.src does not compile"; exit 1; }
t() { tmux -S "$sock" "$@"; }
t new-session -d -x 100 -y 40 -c "$work" "$stackvm --debug loop.obj; echo SESSION-ENDED \$?; sleep 60"
screen() { t capture-pane -p -J -S - ; }
# waitfor TEXT: the screen shows TEXT (a fixed string) within 20 seconds.
waitfor() {
    for _ in $(seq 200); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: the screen never showed \"$1\"; it shows:"
    screen
    exit 1
}
# count RE: how many lines match RE.
count() { screen | grep -c -- "$1"; }
waitfor "(stackvm) "
t send-keys "run" Enter
# The loop runs until Ctrl-C; the prompt must not come back before it.
waitfor "(stackvm) run"
t send-keys C-c
waitfor "interrupted, step"
waitfor "loop.src:"
waitfor "(stackvm) "
# Line editing: a word typed wrong at the start of the line, mended there (Ctrl-A, Ctrl-D).
t send-keys "xprint i" C-a C-d Enter
waitfor "i = "
# The history: up once is continue, up twice print i.
t send-keys "continue" Enter
waitfor "(stackvm) continue"
t send-keys C-c
for _ in $(seq 200); do [ "$(count "interrupted, step")" = 2 ] && break; sleep 0.1; done
[ "$(count "interrupted, step")" = 2 ] || { echo "FAIL: the second Ctrl-C did not stop the run"; screen; exit 1; }
t send-keys Up Up Enter
for _ in $(seq 200); do [ "$(count "^i = [0-9]")" = 2 ] && break; sleep 0.1; done
[ "$(count "^i = [0-9]")" = 2 ] || { echo "FAIL: up twice did not bring back print i"; screen; exit 1; }
# The two values of i: the loop ran on between the two Ctrl-C.
first=$(screen | grep "^i = " | sed -n 1p | tr -dc 0-9)
second=$(screen | grep "^i = " | sed -n 2p | tr -dc 0-9)
[ "$second" -gt "$first" ] || { echo "FAIL: i was $first, then $second"; screen; exit 1; }
# Ctrl-C at the prompt drops the line typed so far and the session goes on.
t send-keys "delete 99" C-c
t send-keys "info breakpoints" Enter
waitfor "no breakpoints or watches"
[ "$(count "no breakpoint or watch numbered 99")" = 0 ] ||
    { echo "FAIL: Ctrl-C at the prompt ran the line"; screen; exit 1; }
t send-keys "quit" Enter
waitfor "SESSION-ENDED 0"
echo "terminal: prompt, editing, history and Ctrl-C as expected (i = $first, then $second)"
