#!/bin/sh
# Installs the Debian packages the project builds, runs and tests with.
# Idempotent: only packages that are missing are installed.
set -eu
packages="
  cmake ninja-build g++ pkg-config clang-format clang libclang-rt-14-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev fonts-dejavu-core
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libsqlite3-dev libpq-dev libsodium-dev libargon2-dev postgresql libboost-dev nginx-light
  libv4l-dev libpng-dev libvorbis-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mono-mcs mono-runtime
  xvfb xauth wrk python3
"
# "--only PKG..." installs just those (for the scripts of one area).
only=""
if [ "${1:-}" = --only ]; then
    shift
    packages="$*" only=yes
fi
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
# The browser build's toolchain (emscripten), and for the real-browser tests chromium, Node.js
# and their npm packages.
[ -n "$only" ] || "$(dirname "$0")/install-web-deps.sh"
[ -n "$only" ] || "$(dirname "$0")/install-browser-deps.sh"
