#!/bin/bash
# CPU seconds the desktop player spends per second of wall clock, under Xvfb with SDL's software
# renderer: on the sign-in screen with nothing moving ("still"), and on a screen whose only change
# is a looping pulse ("animation"). Several app binaries are measured side by side in one run, so
# their figures compare.
#
#   bench/idle_cpu.sh [-n SECONDS] APP [APP...]
#
# Each run lets the app settle (the splash leads to the sign-in screen after about six seconds),
# then reads the app's CPU time from /proc over SECONDS (default 10) of wall clock.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=10
if [ "${1:-}" = "-n" ]; then
    seconds=$2
    shift 2
fi
[ "$#" -ge 1 ] || { echo "usage: $0 [-n SECONDS] APP [APP...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-idle-cpu.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A scene with one card that pulses for ever and nothing else that moves.
mkdir -p "$work/anim/scenes"
echo "0 pulse" >"$work/anim/build-list.txt"
cat >"$work/anim/scenes/pulse.json" <<'EOF'
{ "objects": [ { "name": "Canvas", "canvas": {}, "rect": {}, "children": [
  { "name": "Background", "rect": { "fill": true }, "picture": { "color": "#fdf6e3" } },
  { "name": "Title", "rect": { "pos": [0, 600], "size": [900, 160] },
    "label": { "text": "Tavrosk", "size": 96, "color": "#1a365d", "bold": true } },
  { "name": "Card", "rect": { "size": [400, 400] }, "picture": { "color": "#38a169", "radius": 40 },
    "animator": { "states": [ { "name": "Pulse", "when": "bool:on=false", "effect": "pulse",
      "duration": 1.0, "loop": true } ] },
    "children": [ { "name": "Caption", "rect": { "fill": true },
      "label": { "text": "apple", "size": 72, "color": "#ffffff" } } ] } ] } ] }
EOF

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure APP SETTLE ARGS...: CPU seconds per wall second of APP from SETTLE s after its start.
measure() {
    local app=$1 settle=$2
    shift 2
    local pidfile=$work/pid data
    data=$(mktemp -d "$work/data.XXXXXX")
    rm -f "$pidfile"
    SDL_RENDER_DRIVER=software TAVROSK_QUIT_AFTER=$((settle + seconds + 30)) \
        "$root/tools/xvfb-run.sh" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" \
        "$app" --data-dir "$data" --service-url http://127.0.0.1:9 "$@" >"$work/out" 2>&1 &
    local runner=$!
    for _ in $(seq 1 100); do [ -s "$pidfile" ] && break; sleep 0.05; done
    local pid
    pid=$(cat "$pidfile")
    sleep "$settle"
    local c0 t0 c1 t1
    c0=$(cpu_ticks "$pid")
    t0=$(date +%s.%N)
    sleep "$seconds"
    c1=$(cpu_ticks "$pid")
    t1=$(date +%s.%N)
    kill "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    awk -v c="$((c1 - c0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f", c / hz / (t1 - t0) }'
}

printf "%-12s %-44s %s\n" screen app cpu_s_per_s
for app in "$@"; do
    printf "%-12s %-44s %s\n" still "$app" "$(measure "$app" 8)"
    printf "%-12s %-44s %s\n" animation "$app" "$(measure "$app" 2 --content "$work/anim")"
done
