#!/bin/bash
# Wall-clock time of a clean Release build of the app and its test binaries, for two commits side
# by side in one run: each round builds both from empty build folders, in alternating order, so
# the load of the machine weighs on both alike.
#
#   bench/build_time.sh [-r ROUNDS] [-j JOBS] BASE [HEAD]
#
# BASE and HEAD are commits (HEAD defaults to HEAD); each is checked out detached into a scratch
# folder. Configuring is not timed; the compile and link of the targets below is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=2
jobs=4
while getopts r:j: opt; do
    case $opt in
    r) rounds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ "$#" -ge 1 ] || { echo "usage: $0 [-r ROUNDS] [-j JOBS] BASE [HEAD]" >&2; exit 2; }
base=$(git -C "$root" rev-parse --short "$1")
head=$(git -C "$root" rev-parse --short "${2:-HEAD}")
targets="tavrosk platform_tests core_tests screens_tests games_tests camera_tests checkpoints_tests sdl_tests
    v4l2_tests"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-build-time.XXXXXX")
cleanup() {
    for side in base head; do
        git -C "$root" worktree remove --force "$work/$side" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

git -C "$root" worktree add -q --detach "$work/base" "$base"
git -C "$root" worktree add -q --detach "$work/head" "$head"

build() {
    local side=$1
    rm -rf "$work/$side/build"
    cmake -S "$work/$side" -B "$work/$side/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    local start end
    start=$(date +%s.%N)
    # shellcheck disable=SC2086 # one word a target
    cmake --build "$work/$side/build" -j "$jobs" --target $targets >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

declare -A total=([base]=0 [head]=0)
for round in $(seq 1 "$rounds"); do
    order="base head"
    [ $((round % 2)) -eq 0 ] && order="head base"
    for side in $order; do
        t=$(build "$side")
        printf 'round %d  %-4s %8.1f s\n' "$round" "$side" "$t"
        total[$side]=$(echo "${total[$side]} + $t" | bc)
    done
done
printf 'mean     base %8.1f s  (%s)\n' "$(echo "${total[base]} / $rounds" | bc -l)" "$base"
printf 'mean     head %8.1f s  (%s)\n' "$(echo "${total[head]} / $rounds" | bc -l)" "$head"
printf 'head / base   %8.3f\n' "$(echo "${total[head]} / ${total[base]}" | bc -l)"
