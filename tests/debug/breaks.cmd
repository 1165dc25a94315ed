break 10
break add
tbreak 12
break 4
break 99
break nosuch
break *4
info breakpoints
run
continue
continue
info breakpoints
delete 2
continue
continue
delete
continue
continue
break add
run
print x
print total
