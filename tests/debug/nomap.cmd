# plain: no map, the words and symbols only
break 9
break bump
list
run
bt
info args
print count
step
next
finish
print count
list
break *4
reverse-continue
continue
continue
continue
