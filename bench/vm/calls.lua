-- Many small functions calling each other, each with several parameters and locals,
-- 3000000 rounds; the last checksum at the end.
local function mix(a, b, c)
  local t = a * 3 + b
  local u = t - c
  return u + a * 2
end

local function blend(a, b, c, d)
  local x = mix(a, b, c)
  local y = mix(d, c, b)
  local z = x - y
  return z + d
end

local function clamp(v, lo, hi)
  if v < lo then
    return lo
  end
  if v > hi then
    return hi
  end
  return v
end

local function step(s, k, m)
  local p = blend(s, k, m, 7)
  local q = clamp(p, 0 - 1000, 1000)
  local r = mix(q, k, s)
  local w = clamp(r + m, 0, 5000)
  return w - k
end

local i, s = 0, 1
while i < 3000000 do
  s = step(s, i - i // 100 * 100, 3)
  s = s + clamp(i, 0, 50)
  i = i + 1
end
print(s)
