-- JSON support of the update script host: defines the global table VelmoJson with
-- encode(value) -> text and decode(text) -> value. JSON null decodes to nil. Both raise a
-- Lua error on input they cannot represent.
local function createVelmoJson()
  local M = { _version = "0.1.2" }

  local type, pairs, ipairs, next, error, tostring = type, pairs, ipairs, next, error, tostring
  local concat, format, byte, char, sub = table.concat, string.format, string.byte, string.char, string.sub
  local math_type, huge, floor = math.type, math.huge, math.floor

  ---------------------------------------------------------------------------
  -- encoding
  local escapes = {
    ['"'] = '\\"', ['\\'] = '\\\\', ['\b'] = '\\b', ['\f'] = '\\f',
    ['\n'] = '\\n', ['\r'] = '\\r', ['\t'] = '\\t',
  }

  local function escape(c)
    return escapes[c] or format("\\u%04x", byte(c))
  end

  local function encodeString(s)
    return '"' .. s:gsub('[%c"\\]', escape) .. '"'
  end

  local function encodeNumber(n)
    if n ~= n or n == huge or n == -huge then
      error("unexpected number value '" .. tostring(n) .. "'")
    end
    if math_type(n) == "integer" then
      return format("%d", n)
    end
    return format("%.14g", n)
  end

  local encodeValue

  -- A table is an array when all its keys are the integers 1..n, an object when all its
  -- keys are strings; an empty table is an empty array.
  local function encodeTable(t, seen)
    if seen[t] then
      error("circular reference")
    end
    seen[t] = true
    local out = {}
    local first = next(t)
    if first == nil or type(first) == "number" then
      local count = 0
      for k in pairs(t) do
        if math_type(k) ~= "integer" or k < 1 then
          error("invalid table: mixed or invalid key types")
        end
        count = count + 1
      end
      if count ~= #t then
        error("invalid table: sparse array")
      end
      for i = 1, count do
        out[i] = encodeValue(t[i], seen)
      end
      seen[t] = nil
      return "[" .. concat(out, ",") .. "]"
    end
    for k, v in pairs(t) do
      if type(k) ~= "string" then
        error("invalid table: mixed or invalid key types")
      end
      out[#out + 1] = encodeString(k) .. ":" .. encodeValue(v, seen)
    end
    seen[t] = nil
    return "{" .. concat(out, ",") .. "}"
  end

  encodeValue = function(v, seen)
    local kind = type(v)
    if kind == "nil" then
      return "null"
    elseif kind == "boolean" then
      return v and "true" or "false"
    elseif kind == "number" then
      return encodeNumber(v)
    elseif kind == "string" then
      return encodeString(v)
    elseif kind == "table" then
      return encodeTable(v, seen)
    end
    error("unexpected type '" .. kind .. "'")
  end

  function M.encode(value)
    return encodeValue(value, {})
  end

  ---------------------------------------------------------------------------
  -- decoding
  local function where(text, pos)
    local line, col = 1, 1
    for i = 1, pos - 1 do
      col = col + 1
      if sub(text, i, i) == "\n" then
        line = line + 1
        col = 1
      end
    end
    return line, col
  end

  local function fail(text, pos, message)
    local line, col = where(text, pos)
    error(format("%s at line %d col %d", message, line, col))
  end

  local function skipSpace(text, pos)
    return text:find("[^ \t\r\n]", pos) or #text + 1
  end

  local function utf8Char(code)
    if code < 0x80 then
      return char(code)
    elseif code < 0x800 then
      return char(0xC0 | (code >> 6), 0x80 | (code & 0x3F))
    elseif code < 0x10000 then
      return char(0xE0 | (code >> 12), 0x80 | ((code >> 6) & 0x3F), 0x80 | (code & 0x3F))
    end
    return char(0xF0 | (code >> 18), 0x80 | ((code >> 12) & 0x3F),
                0x80 | ((code >> 6) & 0x3F), 0x80 | (code & 0x3F))
  end

  local simpleEscapes = {
    ['"'] = '"', ['\\'] = '\\', ['/'] = '/', b = '\b', f = '\f', n = '\n', r = '\r', t = '\t',
  }

  local function parseString(text, pos)
    local out = {}
    local i = pos + 1
    while true do
      local c = sub(text, i, i)
      if c == "" then
        fail(text, pos, "expected closing quote for string")
      elseif c == '"' then
        return concat(out), i + 1
      elseif c == "\\" then
        local e = sub(text, i + 1, i + 1)
        if simpleEscapes[e] then
          out[#out + 1] = simpleEscapes[e]
          i = i + 2
        elseif e == "u" then
          local hex = text:match("^%x%x%x%x", i + 2)
          if not hex then
            fail(text, i, "invalid unicode escape in string")
          end
          local code = tonumber(hex, 16)
          i = i + 6
          if code >= 0xD800 and code <= 0xDBFF then
            local low = text:match("^\\u([dD][c-fC-F]%x%x)", i)
            if not low then
              fail(text, i, "invalid unicode surrogate pair in string")
            end
            code = 0x10000 + ((code - 0xD800) << 10) + (tonumber(low, 16) - 0xDC00)
            i = i + 6
          elseif code >= 0xDC00 and code <= 0xDFFF then
            fail(text, i - 6, "invalid unicode surrogate pair in string")
          end
          out[#out + 1] = utf8Char(code)
        else
          fail(text, i, "invalid escape char '" .. e .. "' in string")
        end
      elseif byte(c) < 32 then
        fail(text, i, "control character in string")
      else
        local stop = text:find('[%c"\\]', i) or #text + 1
        out[#out + 1] = sub(text, i, stop - 1)
        i = stop
      end
    end
  end

  -- Strict JSON numbers: no leading zeros, no bare dots, no hexadecimal. Texts without a
  -- fraction or exponent become integers.
  local function parseNumber(text, pos)
    local i = pos
    if sub(text, i, i) == "-" then
      i = i + 1
    end
    local int = text:match("^%d+", i)
    if not int or (#int > 1 and sub(int, 1, 1) == "0") then
      fail(text, pos, "invalid number")
    end
    i = i + #int
    local frac = text:match("^%.%d+", i)
    if frac then
      i = i + #frac
    elseif sub(text, i, i) == "." then
      fail(text, pos, "invalid number")
    end
    local exp = text:match("^[eE][-+]?%d+", i)
    if exp then
      i = i + #exp
    elseif text:match("^[eE]", i) then
      fail(text, pos, "invalid number")
    end
    return tonumber(sub(text, pos, i - 1)), i
  end

  local literals = { ["true"] = true, ["false"] = false }

  local parseValue

  -- Reads the items of an array or an object up to its closing character; readItem reads
  -- one item at a position and returns the position after it.
  local function parseItems(text, pos, close, readItem)
    pos = skipSpace(text, pos + 1)
    if sub(text, pos, pos) == close then
      return pos + 1
    end
    while true do
      pos = skipSpace(text, readItem(pos))
      local c = sub(text, pos, pos)
      if c == close then
        return pos + 1
      elseif c ~= "," then
        fail(text, pos, "expected '" .. close .. "' or ','")
      end
      pos = skipSpace(text, pos + 1)
    end
  end

  local function parseArray(text, pos)
    local out, n = {}, 0
    pos = parseItems(text, pos, "]", function(at)
      local value
      value, at = parseValue(text, at)
      n = n + 1
      out[n] = value
      return at
    end)
    return out, pos
  end

  local function parseObject(text, pos)
    local out = {}
    pos = parseItems(text, pos, "}", function(at)
      if sub(text, at, at) ~= '"' then
        fail(text, at, "expected string for key")
      end
      local key, value
      key, at = parseString(text, at)
      at = skipSpace(text, at)
      if sub(text, at, at) ~= ":" then
        fail(text, at, "expected ':' after key")
      end
      value, at = parseValue(text, skipSpace(text, at + 1))
      out[key] = value
      return at
    end)
    return out, pos
  end

  parseValue = function(text, pos)
    local c = sub(text, pos, pos)
    if c == "{" then
      return parseObject(text, pos)
    elseif c == "[" then
      return parseArray(text, pos)
    elseif c == '"' then
      return parseString(text, pos)
    elseif c == "-" or c:match("%d") then
      return parseNumber(text, pos)
    end
    local word = text:match("^%a+", pos)
    if word == "null" then
      return nil, pos + 4
    elseif word and literals[word] ~= nil then
      return literals[word], pos + #word
    end
    if c == "" then
      fail(text, pos, "unexpected end of input")
    end
    fail(text, pos, "unexpected character '" .. c .. "'")
  end

  function M.decode(text)
    if type(text) ~= "string" then
      error("expected argument of type string, got " .. type(text))
    end
    local value, pos = parseValue(text, skipSpace(text, 1))
    pos = skipSpace(text, pos)
    if pos <= #text then
      fail(text, pos, "trailing garbage")
    end
    return value
  end

  return M
end

VelmoJson = createVelmoJson()
