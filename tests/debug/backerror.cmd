continue
bt
reverse-stepi
print b
reverse-step
info args
reverse-step
reverse-next
reverse-next
print d
continue
reverse-finish
bt
reverse-continue
continue
