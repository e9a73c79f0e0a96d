#!/bin/sh
# run-fuzz.sh TARGET SCRATCH SEEDS [libFuzzer options...]
# Runs one fuzz target on a fresh scratch corpus seeded from the checked-in one; a crash leaves
# its input in SCRATCH/../ as crash-* and fails the run.
set -eu
target=$1
scratch=$2
seeds=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$(dirname "$scratch")"
exec "$target" "$@" -artifact_prefix="$(dirname "$scratch")/$(basename "$target")-" "$scratch" "$seeds"
