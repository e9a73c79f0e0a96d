-- The report download of every demo student in turn, as the app posts it after a sign-in.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
local token = os.getenv("TAVROSK_REPORT_TOKEN") or "tvk-demo-r12"
local requests = {}
for _, s in ipairs(common.students) do
  requests[#requests + 1] = common.post("/vorna_app/pelmar/load_user2_zb.php",
    common.with_credential({{"myform_hash", token}, {"app_id", "8"}, {"matricula", s[1]}, {"email", s[2]}}, s))
end
if TAVROSK_MIXING then return requests end
-- Run after the upload benchmark, so every student has a full report to send.
common.install(requests, common.report_prefix)
