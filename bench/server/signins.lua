-- A flood of sign-ins with wrong passwords, as from many clients behind the proxy: each request
-- with an address and an account of its own, on the sign-in form's cookie and token in
-- $TAVROSK_BENCH_SIGNIN_COOKIE and $TAVROSK_BENCH_SIGNIN_CSRF. Every answer counts (a refusal is
-- the point); only a reply that is no answer at all is an error.
package.path = os.getenv("TAVROSK_BENCH_DIR") .. "/?.lua;" .. package.path
local common = require("common")
local cookie = os.getenv("TAVROSK_BENCH_SIGNIN_COOKIE") or ""
local csrf = os.getenv("TAVROSK_BENCH_SIGNIN_CSRF") or ""
local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("id", counter)
end

function init()
  math.randomseed(id * 7919)
end

function request()
  local client = math.random(1, 200000)
  local address = string.format("198.%d.%d.%d", 18 + client % 2, math.floor(client / 256) % 256, client % 256)
  local body = common.form({ { "csrf", csrf }, { "email", "flood" .. client .. "@x.example" }, { "senha", "errada" } })
  return wrk.format("POST", "/painel/entrar", {
    ["Host"] = "school", ["Cookie"] = cookie, ["X-Real-IP"] = address,
    ["Content-Type"] = "application/x-www-form-urlencoded" }, body)
end
