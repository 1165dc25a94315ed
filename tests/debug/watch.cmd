watch total
watch data[3]
info breakpoints
continue
continue
continue
delete 1
continue
continue
continue
reverse-continue
reverse-continue
reverse-continue
watch total
reverse-continue
print total
print i
reverse-step
continue
