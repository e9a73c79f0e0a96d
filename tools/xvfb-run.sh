#!/bin/sh
# Runs a command against a private Xvfb display: ./tools/xvfb-run.sh COMMAND [ARGS...]
# Xvfb picks a free display itself (-displayfd), so parallel runs do not collide. The desktop
# player then uses SDL's X11 driver and a silent audio driver unless the caller chose others.
set -eu
if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
command -v Xvfb >/dev/null 2>&1 || { echo "$0: Xvfb is not installed (Debian package xvfb)" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX")
fifo="$dir/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$fifo" >"$dir/log" 2>&1 &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
# The display number arrives on the fifo once the server accepts clients.
display=$(head -n 1 "$fifo" || true)
if [ -z "$display" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 2
fi
export DISPLAY=":$display"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-x11}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
status=0
"$@" || status=$?
exit "$status"
