#!/bin/sh
# run-fuzz.sh TARGET SCRATCH [libFuzzer options] SEED_FOLDER...
# Runs one fuzz target on a fresh scratch corpus seeded from the given folders (which it never
# writes to); a crash leaves its input beside SCRATCH as TARGET-crash-* and fails the run.
set -eu
target=$1
scratch=$2
shift 2
rm -rf "$scratch"
mkdir -p "$scratch"
exec "$target" -artifact_prefix="$(dirname "$scratch")/$(basename "$target")-" "$scratch" "$@"
