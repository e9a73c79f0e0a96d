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

local requests = {}
for variant = 1, 4 do
  for _, s in ipairs(common.students) do
    local fields = {{"myform_hash", token}, {"app_id", "10"}, {"Matricula", s[1]}, {"Email", s[2]}}
    for i, name in ipairs(names) do
      -- Values that play can give: done counters within their group, points of either sign.
      local value = (variant * 37 + i * 11) % 500
      if name:find("Pontos") and i % 3 == 0 then value = -value end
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
