#!/bin/bash
# The whole test suite: installs what is missing, builds a Release and a sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test in both, with a
# throwaway PostgreSQL for the service's storage tests. Each window test starts an Xvfb display
# of its own (tools/xvfb-run.sh, set as the test binary's launcher in tests/CMakeLists.txt).
# Last, every fuzz target runs for a bounded time (fuzz/README.md).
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

trap 'tools/ci-postgres.sh stop >/dev/null 2>&1 || true' EXIT
TAVROSK_TEST_POSTGRES=$(tools/ci-postgres.sh)
export TAVROSK_TEST_POSTGRES

build_and_test build/release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test build/asan -DCMAKE_BUILD_TYPE=Debug -DTAVROSK_SANITIZE=ON -DTAVROSK_BENCH=OFF

# The fuzz targets (clang, libFuzzer, ASan/UBSan), each for a bounded time on its seed corpus.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAVROSK_FUZZ=ON -DTAVROSK_SANITIZE=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz
ctest --test-dir build/fuzz --output-on-failure -j "$(( jobs < 4 ? jobs : 4 ))"
