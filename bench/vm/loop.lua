-- A counting loop: 50 million turns of a while loop, as 5000 runs of 10000.
local s, k = 0, 0
while k < 5000 do
  local i = 0
  while i < 10000 do
    s = s + 2
    i = i + 1
  end
  k = k + 1
end
print(s)
