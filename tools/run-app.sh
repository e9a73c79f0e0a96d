#!/bin/bash
# Builds the app and the school service, starts the service with the demo students and branches
# in the background (stopped when the app quits), and opens the app pointed at it.
# Arguments are passed on to the app (e.g. --headless).
#   tools/run-app.sh --web   builds the browser app instead, has the demo service serve it too,
#                            prints the address to open and runs until Ctrl-C
#                            (TAVROSK_WEB_LISTEN=HOST:PORT, default 127.0.0.1 on a free port)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target tavrosk tavrosk-school
web=""
if [ "${1:-}" = "--web" ]; then
    shift
    web=build/web
    tools/build-web.sh "$web" >/dev/null
fi

state=${XDG_DATA_HOME:-$HOME/.local/share}/tavrosk
mkdir -p "$state"
db="sqlite:$state/demo-school.db"
build/release/server/tavrosk-school seed-demo --db "$db" --weeks 6 >/dev/null
# The demo staff's password is a setting of this script, never built into the service.
staff_password=${TAVROSK_DEMO_STAFF_PASSWORD:-tavrosk-demo-2026}
for staff in professora@tavrosk.example coordenacao@tavrosk.example; do
    printf '%s\n' "$staff_password" | build/release/server/tavrosk-school set-password --db "$db" --email "$staff" >/dev/null
done
log=$state/demo-school.log
listen=127.0.0.1:0
serve_app=()
if [ -n "$web" ]; then
    listen=${TAVROSK_WEB_LISTEN:-127.0.0.1:0}
    serve_app=(--app "$web")
fi
build/release/server/tavrosk-school serve --db "$db" --listen "$listen" "${serve_app[@]}" \
    >"$state/demo-school.out" 2>"$log" &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 200); do
    port=$(sed -n 's/.*listening on .*:\([0-9]*\).*/\1/p' "$state/demo-school.out" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "the demo school service did not start (see $log)" >&2; exit 1; }
echo "demo school service on http://127.0.0.1:$port (log: $log)"
echo "dashboard on http://127.0.0.1:$port/painel/"
echo "  teacher of branch 101: professora@tavrosk.example, coordinator: coordenacao@tavrosk.example;"
echo "  password: $staff_password (TAVROSK_DEMO_STAFF_PASSWORD sets another)"
if [ -n "$web" ]; then
    host=${listen%:*}
    [ "$host" = "0.0.0.0" ] && host=127.0.0.1
    echo "open http://$host:$port/ in a browser (Ctrl-C stops the service)"
    wait "$service"
    exit 0
fi
# A machine without a camera gets the demo camera of the content folder (pictures of a room).
if [ -z "${TAVROSK_VIRTUAL_CAMERA:-}" ] && ! ls /dev/video* >/dev/null 2>&1; then
    export TAVROSK_VIRTUAL_CAMERA=$PWD/content/cameras
    echo "no camera on this machine: the demo camera plays ($TAVROSK_VIRTUAL_CAMERA)"
fi
build/release/src/tavrosk --service-url "http://127.0.0.1:$port" "$@"
