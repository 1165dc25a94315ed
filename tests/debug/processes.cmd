break 13
run
info processes
bt
continue
info processes
print me
print word
next
next
next
info processes
delete
continue
reverse-step
info processes
