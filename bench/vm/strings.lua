-- A string walk: strings written a character at a time by position, measured and
-- compared by index, 20000 times; the output goes to a file.
local function show(s)
  local p = 1
  while p <= #s do
    io.write(string.char(string.byte(s, p)))
    p = p + 1
  end
  io.write("\n")
end

local function length(s)
  local n = 0
  while string.byte(s, n + 1) do
    n = n + 1
  end
  return n
end

-- same: how many leading characters s and t share.
local function same(s, t)
  local i = 0
  while string.byte(s, i + 1) and string.byte(s, i + 1) == string.byte(t, i + 1) do
    i = i + 1
  end
  return i
end

-- vowels: the characters of s that are one of those of v.
local function vowels(s, v)
  local n = 0
  local p = 1
  while string.byte(s, p) do
    local q = 1
    while string.byte(v, q) and string.byte(v, q) ~= string.byte(s, p) do
      q = q + 1
    end
    if string.byte(v, q) then
      n = n + 1
    end
    p = p + 1
  end
  return n
end

local r, total = 0, 0
while r < 20000 do
  show("the quick brown fox jumps over the lazy dog")
  show("pack my box with five dozen liquor jugs")
  total = total + length("sphinx of black quartz, judge my vow")
  total = total + same("how vexingly quick daft zebras jump", "how vexingly quick daft zebras jumped")
  total = total + vowels("the five boxing wizards jump quickly", "aeiou")
  r = r + 1
end
print(total)
