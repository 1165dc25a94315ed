-- Insertion sort: fill 900 slots with pseudo-random numbers and sort them, 100 times. Lua
-- has no pointers: the same walk by index into one table.
local a = {}

local function fill(p, n, x)
  local last = p + n
  while p < last do
    x = x * 75 + 74
    x = x - x // 65537 * 65537
    a[p] = x
    p = p + 1
  end
  return x
end

local function isort(p, n)
  local last = p + n
  local i = p + 1
  while i < last do
    local v = a[i]
    local q = i
    local r = q - 1
    while q > p and a[r] > v do
      a[q] = a[r]
      q = r
      r = q - 1
    end
    a[q] = v
    i = i + 1
  end
end

local function check(p, n)
  local bad = 0
  for i = 1, n - 1 do
    if a[p + i - 1] > a[p + i] then bad = bad + 1 end
  end
  return bad
end

local x, k, bad = 1, 0, 0
while k < 100 do
  x = fill(0, 900, x)
  isort(0, 900)
  bad = bad + check(0, 900)
  k = k + 1
end
print(x .. " " .. bad)
