#!/bin/bash
# Wall-clock time of a clean Release build of the app and its test binaries, for two commits side
# by side in one run: each round builds both from empty build folders, in alternating order, so
# the load of the machine weighs on both alike.
#
#   bench/build_time.sh [-r ROUNDS] [-j JOBS] BASE [HEAD]
#
# BASE and HEAD are commits (HEAD defaults to HEAD); each is checked out detached into a scratch
# folder. Configuring is not timed; the compile and link of the targets below is, as wall-clock
# and as CPU time.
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
    # Wall-clock seconds, then the compilers' CPU seconds: on a shared machine the second is the
    # steadier figure.
    local TIMEFORMAT='%R %U %S'
    # shellcheck disable=SC2086 # one word a target
    { time cmake --build "$work/$side/build" -j "$jobs" --target $targets >/dev/null; } 2>"$work/time"
    read -r wall user sys <"$work/time"
    echo "$wall $(echo "$user + $sys" | bc)"
}

declare -A wall=([base]=0 [head]=0) cpu=([base]=0 [head]=0)
for round in $(seq 1 "$rounds"); do
    order="base head"
    [ $((round % 2)) -eq 0 ] && order="head base"
    for side in $order; do
        read -r w c < <(build "$side")
        printf 'round %d  %-4s %8.1f s wall %8.1f s CPU\n' "$round" "$side" "$w" "$c"
        wall[$side]=$(echo "${wall[$side]} + $w" | bc)
        cpu[$side]=$(echo "${cpu[$side]} + $c" | bc)
    done
done
for side in base head; do
    name=$base
    [ "$side" = head ] && name=$head
    printf 'mean     %-4s %8.1f s wall %8.1f s CPU  (%s)\n' "$side" "$(echo "${wall[$side]} / $rounds" | bc -l)" \
        "$(echo "${cpu[$side]} / $rounds" | bc -l)" "$name"
done
printf 'head / base   %8.3f wall %8.3f CPU\n' "$(echo "${wall[head]} / ${wall[base]}" | bc -l)" \
    "$(echo "${cpu[head]} / ${cpu[base]}" | bc -l)"
