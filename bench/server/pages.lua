-- GET of the staff pages with a signed-in session: the paths in $TAVROSK_BENCH_PATHS (space
-- separated) in turn, the session cookie in $TAVROSK_BENCH_COOKIE.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
local cookie = os.getenv("TAVROSK_BENCH_COOKIE") or ""
local requests = {}
for path in (os.getenv("TAVROSK_BENCH_PATHS") or "/painel/"):gmatch("%S+") do
  requests[#requests + 1] = wrk.format("GET", path, {["Host"] = "school", ["Cookie"] = cookie})
end
common.install(requests, "<!DOCTYPE html>")
