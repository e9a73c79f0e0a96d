#!/bin/sh
# Installs the browser build's toolchain (Debian's emscripten) and warms its
# system-library cache, so the first web build does not pay for it.
# Idempotent: only missing packages are installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
packages="emscripten binaryen node-acorn gzip"
missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
if [ -n "$missing" ]; then
    echo "installing:$missing" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    $sudo apt-get install -y --no-install-recommends $missing >&2 \
        || { $sudo apt-get update >&2 && $sudo apt-get install -y --no-install-recommends $missing >&2; }
fi
