frobnicate
break 2
break 99
break zzz
break *0
break *500
break main
break main
print
print nothere
print f
print *99999999
print (1
print g[
print 1 )
x
x -5
x 0 5000
x 999999999
frame 7
up
down
goto
goto many
info
info stuff
watch 5
watch
delete 42
delete x
reverse-step
run
step
print p
x &g
x 0 2
continue
continue
step
