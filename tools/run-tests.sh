#!/bin/bash
# The whole test suite: installs what is missing, builds a Release and a sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test in both, with a
# throwaway PostgreSQL for the service's storage tests. Each window test starts an Xvfb display
# of its own (tools/xvfb-run.sh, set as the test binary's launcher in tests/CMakeLists.txt).
# TAVROSK_TEST_JOBS caps the build and test jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/clean-environment.sh
tools/install-deps.sh

jobs=${TAVROSK_TEST_JOBS:-$(nproc)}
build_and_test() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DTAVROSK_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

TAVROSK_TEST_POSTGRES=$(tools/ci-postgres.sh)
export TAVROSK_TEST_POSTGRES
trap 'tools/ci-postgres.sh stop >/dev/null 2>&1 || true' EXIT

build_and_test build/release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test build/asan -DCMAKE_BUILD_TYPE=Debug -DTAVROSK_SANITIZE=ON -DTAVROSK_BENCH=OFF
