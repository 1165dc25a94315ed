break 4
run
backtrace
print n
up
print n
info args
frame 3
print n
down
print n
frame 4
info locals
frame 9
up
up
down
finish
finish
bt
reverse-finish
bt
