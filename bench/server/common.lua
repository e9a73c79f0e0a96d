-- Shared by the wrk scripts: rotates through prepared requests and counts replies that are not
-- what the app expects, so a fast run of wrong answers cannot pass for a good one.
local M = {}

function M.encode(text)
  return (text:gsub("[^%w%-_%.~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

function M.form(fields)
  local parts = {}
  for _, field in ipairs(fields) do
    parts[#parts + 1] = M.encode(field[1]) .. "=" .. M.encode(field[2])
  end
  return table.concat(parts, "&")
end

-- The students: matricula, e-mail (the ones without a number sign in by e-mail). The demo
-- students, or the roster in $TAVROSK_BENCH_ROSTER (the CSV that run.sh imports), so uploads
-- spread over many rows as a school network's do.
M.students = {
  {"20231001", ""},
  {"20231002", ""},
  {"", "carla.dias@alunos.tavrosk.example"},
  {"20231004", ""},
  {"", "jo\xC3\xA3o.silva@alunos.tavrosk.example"},
}
local roster = os.getenv("TAVROSK_BENCH_ROSTER")
if roster and roster ~= "" then
  M.students = {}
  local first = true
  for line in io.lines(roster) do
    if not first then
      local matricula, email = line:match("^([^,]*),([^,]*),")
      M.students[#M.students + 1] = {matricula, email}
    end
    first = false
  end
  assert(#M.students > 0, "empty roster " .. roster)
end

-- The credential each student's phone holds ($TAVROSK_BENCH_CREDENTIALS, written by
-- sign_in_all.py for the set-up measured), sent with its downloads and uploads as the app sends it.
M.credentials = {}
local credentials = os.getenv("TAVROSK_BENCH_CREDENTIALS")
if credentials and credentials ~= "" then
  for line in io.lines(credentials) do
    local matricula, email, credential = line:match("^([^,]*),([^,]*),([^,]*)$")
    if credential and credential ~= "" then M.credentials[matricula .. "," .. email] = credential end
  end
end

-- Adds the student's credential to a form, when the phone holds one.
function M.with_credential(fields, student)
  local credential = M.credentials[student[1] .. "," .. student[2]]
  if credential then fields[#fields + 1] = {"credencial", credential} end
  return fields
end

-- Requests are formatted when the script loads, before wrk adds its own Host header; nginx, as
-- HTTP/1.1 asks, refuses requests without one.
function M.post(path, fields)
  return wrk.format("POST", path, {["Host"] = "school", ["Content-Type"] = "application/x-www-form-urlencoded"},
    M.form(fields))
end

function M.get(path)
  return wrk.format("GET", path, {["Host"] = "school"})
end

M.stored = "\nrelat\xC3\xB3rio salvo!"
M.report_prefix = '[{"games_completude_feito":"'

-- Globals, because wrk runs each thread in a Lua state of its own and reads them with thread:get.
local threads = {}
bad_replies = 0

-- expected: the prefix every good reply starts with, or a list of prefixes of which one must match.
function M.install(requests, expected)
  local prefixes = type(expected) == "table" and expected or {expected}
  local index = 0
  function setup(thread)
    threads[#threads + 1] = thread
  end
  function request()
    index = index % #requests + 1
    return requests[index]
  end
  function response(status, headers, body)
    local good = false
    for _, prefix in ipairs(prefixes) do
      if body:sub(1, #prefix) == prefix then good = true end
    end
    if status ~= 200 or not good then
      bad_replies = bad_replies + 1
    end
  end
  function done(summary, latency, requests_done)
    local total = 0
    for _, thread in ipairs(threads) do
      total = total + thread:get("bad_replies")
    end
    io.write(string.format("BAD_REPLIES %d\n", total))
  end
end

return M
