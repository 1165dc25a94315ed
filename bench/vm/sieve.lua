-- The sieve of Eratosthenes below 990 on a table, 30000 times.
local crossed = {}

local function sieve(n)
  for i = 0, n - 1 do crossed[i] = 0 end
  local count = 0
  local i = 2
  while i < n do
    if crossed[i] == 0 then
      count = count + 1
      local j = i * i
      while j < n do
        crossed[j] = 1
        j = j + i
      end
    end
    i = i + 1
  end
  return count
end

local r, total = 0, 0
while r < 30000 do
  total = total + sieve(990)
  r = r + 1
end
print(total)
