-- GET /healthz: the trivial endpoint the others are measured against.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
common.install({common.get("/healthz")}, "ok")
