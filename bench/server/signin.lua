-- The student sign-in, as a phone signs in for the first time, students of a roster of their own
-- ($TAVROSK_BENCH_SIGNIN_ROSTER) in turn: each sign-in issues its phone a credential.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
local token = os.getenv("TAVROSK_REPORT_TOKEN") or "tvk-demo-r12"
local requests = {}
local first = true
for line in io.lines(os.getenv("TAVROSK_BENCH_SIGNIN_ROSTER")) do
  if not first then
    local matricula = line:match("^([^,]*),")
    requests[#requests + 1] = common.post("/vorna_app/pelmar/check_user_new.php",
      {{"myform_hash", token}, {"Matricula", matricula}, {"Email", ""}})
  end
  first = false
end
common.install(requests, '{"course_name":')
