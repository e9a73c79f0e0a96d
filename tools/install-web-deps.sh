#!/bin/sh
# Installs the browser build's toolchain: Debian's emscripten (clang 14, binaryen, the Node
# modules its tools use) and gzip for the build's compressed copies. Idempotent.
set -eu
"$(dirname "$0")/install-deps.sh" --only emscripten binaryen node-acorn gzip
