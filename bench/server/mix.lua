-- What the phones of a school send: each student's report download after a sign-in and uploads
-- after activities, one download to three uploads, rotating through the demo students.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
TAVROSK_MIXING = true
local uploads = dofile(os.getenv("TAVROSK_BENCH_DIR") .. "/upload.lua")
local downloads = dofile(os.getenv("TAVROSK_BENCH_DIR") .. "/download.lua")
TAVROSK_MIXING = nil
local requests = {}
for i, upload in ipairs(uploads) do
  requests[#requests + 1] = upload
  if i % 3 == 0 then
    requests[#requests + 1] = downloads[(math.floor(i / 3) - 1) % #downloads + 1]
  end
end
common.install(requests, {common.stored, common.report_prefix})
