-- The report upload (71 fields in the app's order) of every demo student in turn, several
-- different reports each.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
local token = os.getenv("TAVROSK_REPORT_TOKEN") or "tvk-demo-r12"

local names = {"Games_Feitas", "Games_Total"}
local function lettered(prefix, count)
  for i = 0, count - 1 do names[#names + 1] = prefix .. string.char(65 + i) end
end
lettered("Games_Tempo", 8); lettered("Games_Pontos", 8)
names[#names + 1] = "AR_Feitas"; names[#names + 1] = "AR_Total"
lettered("AR_Tempo", 3)
names[#names + 1] = "CP_Feitas"; names[#names + 1] = "CP_Total"
lettered("CP_Tempo", 21); lettered("CP_Pontos", 21)
assert(#names == 67)

-- What one run of each activity gives, from the course's table that the service compiles
-- (protocol/course_activities.inc): "games" or "cp" and the letter, to the least and the most;
-- a letter no activity records keeps 0.
local ranges = {}
local areas = {games = "Games", quests = "CP"}
for line in io.lines(os.getenv("TAVROSK_BENCH_DIR") .. "/../../protocol/course_activities.inc") do
  local area, letter, least, most = line:match("CourseArea::(%a+), '(%u)'.*, ([%w%-]+), ([%w%-]+) },$")
  if areas[area] then
    ranges[areas[area] .. "_Pontos" .. letter] = {tonumber(least) or -100, tonumber(most) or 100}
  end
end
assert(ranges["Games_PontosA"] and ranges["CP_PontosU"], "no points in protocol/course_activities.inc")

local requests = {}
for variant = 1, 4 do
  for _, s in ipairs(common.students) do
    local fields = {{"myform_hash", token}, {"app_id", "10"}, {"Matricula", s[1]}, {"Email", s[2]}}
    for i, name in ipairs(names) do
      -- Values that play can give: done counters within their group, points within what a run
      -- gives (of either sign where it may be; -100 to 100 where the activity sets no bound).
      local value = (variant * 37 + i * 11) % 500
      if name:find("Pontos") then
        local range = ranges[name] or {0, 0}
        value = range[1] + 10 * ((variant * 3 + i) % (math.floor((range[2] - range[1]) / 10) + 1))
      end
      if name:find("Feitas") then value = variant % 4 end
      -- Times alike in every variant: uploads moments apart add none.
      if name:find("Tempo") then value = i * 11 end
      fields[#fields + 1] = {name, tostring(value)}
    end
    requests[#requests + 1] = common.post("/vorna_app/pelmar/save_data_zb.php", common.with_credential(fields, s))
  end
end
if TAVROSK_MIXING then return requests end
common.install(requests, common.stored)
