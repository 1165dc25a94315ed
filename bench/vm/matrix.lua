-- Matrix multiply over tables: c = a * b for n x n matrices kept row by row, 3000 times,
-- each time with a changed a; the sum of c's words at the end, wrapped to 32 bits.
local n = 0
local a, b, c = {}, {}, {}

local function fill()
  local i = 0
  while i < n * n do
    a[i] = i - i // 7 * 7 - 3
    b[i] = i - i // 5 * 5 + 1
    i = i + 1
  end
end

local function multiply()
  local i = 0
  while i < n do
    local j = 0
    while j < n do
      local s = 0
      local k = 0
      while k < n do
        s = s + a[i * n + k] * b[k * n + j]
        k = k + 1
      end
      c[i * n + j] = s
      j = j + 1
    end
    i = i + 1
  end
end

n = 18
fill()
local r, sum = 0, 0
while r < 3000 do
  multiply()
  local k = r - r // 324 * 324
  a[k] = a[k] + 1
  r = r + 1
end
local i = 0
while i < n * n do
  sum = sum + c[i]
  i = i + 1
end
sum = sum & 0xffffffff
if sum >= 0x80000000 then sum = sum - 0x100000000 end
print(sum)
