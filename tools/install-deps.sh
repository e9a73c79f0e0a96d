#!/bin/sh
# Installs the Debian packages the project builds, runs and tests with.
# Idempotent: only packages that are missing are installed.
set -eu
packages="
  cmake ninja-build g++ pkg-config clang-format clang libclang-rt-14-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev fonts-dejavu-core
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libsqlite3-dev libpq-dev postgresql libboost-dev nginx-light
  libv4l-dev libpng-dev libvorbis-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mono-mcs mono-runtime
  xvfb xauth wrk python3
"
here=$(dirname "$0")
# shellcheck disable=SC2086
"$here/apt-install.sh" $packages
# The browser build's toolchain, and the real browser with its driver for the browser tests.
"$here/install-web-deps.sh"
"$here/install-browser-deps.sh"
