#!/bin/sh
# Throughput of the school service, its endpoints side by side in one run:
#   bench/server/run.sh PATH/TO/tavrosk-school [SECONDS] [CONNECTIONS] [ROUNDS]
# Starts the given binary (it builds nothing) on a free loopback port with a fresh seeded SQLite
# database, runs wrk against /healthz, the report upload and the report download for SECONDS each
# (default 10) with CONNECTIONS kept-alive connections (default 32), and prints requests/s, p99
# latency and the ratios to /healthz (targets: download >= 60%, upload >= 30%). The time of each
# endpoint is split into ROUNDS (default 5) interleaved runs, so a change in the machine's load
# (a shared machine) falls on all three alike; requests/s is the mean, p99 the median of the rounds.
# Exits 1 when a reply was not what the app expects or a target was missed.
set -eu

binary=${1:?usage: $0 PATH/TO/tavrosk-school [SECONDS] [CONNECTIONS]}
seconds=${2:-10}
connections=${3:-32}
rounds=${4:-5}
round_seconds=$(( seconds / rounds ))
[ "$round_seconds" -ge 1 ] || round_seconds=1
threads=4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-bench-XXXXXX")
pid=""

cleanup() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

command -v wrk >/dev/null || { echo "wrk is not installed (see tools/install-deps.sh)" >&2; exit 1; }
db="sqlite:$work/school.db"
"$binary" seed-demo --db "$db" >/dev/null
# The request log goes to a file, as a real deployment's would.
"$binary" serve --db "$db" --listen 127.0.0.1:0 --threads 64 >"$work/serve.out" 2>"$work/serve.log" &
pid=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/serve.out")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/serve.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "the service did not start" >&2; exit 1; }

export TAVROSK_BENCH_DIR="$here"
base="http://127.0.0.1:$port"
failed=0

# Runs one endpoint for one round; appends "RPS P99_MS" to $work/NAME.result.
measure() {
    name=$1
    script=$2
    wrk -t"$threads" -c"$connections" -d"${round_seconds}s" --latency -s "$here/$script" "$base" >"$work/$name.txt" 2>&1
    rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$work/$name.txt")
    p99=$(awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) } else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } print v }' "$work/$name.txt")
    bad=$(sed -n 's/^BAD_REPLIES \([0-9]*\)$/\1/p' "$work/$name.txt")
    errors=$(sed -n 's/^ *Socket errors: *//p' "$work/$name.txt")
    if [ -z "$rps" ] || [ "${bad:-1}" != 0 ] || [ -n "$errors" ]; then
        echo "$name: bad replies: ${bad:-?}; socket errors: ${errors:-none}" >&2
        cat "$work/$name.txt" >&2
        failed=1
    fi
    echo "${rps:-0} ${p99:-0}" >>"$work/$name.result"
}

# Mean requests/s and median p99 of the rounds.
summary() {
    sort -n -k2 "$work/$1.result" | awk '{ rps += $1; p[NR] = $2 } END { printf "%.1f %.3f\n", rps / NR, p[int((NR + 1) / 2)] }'
}

for _ in $(seq 1 "$rounds"); do
    measure healthz healthz.lua
    measure upload upload.lua   # before the download, so every student has a report to fetch
    measure download download.lua
done

read -r h_rps h_p99 <<EOF_H
$(summary healthz)
EOF_H
read -r u_rps u_p99 <<EOF_U
$(summary upload)
EOF_U
read -r d_rps d_p99 <<EOF_D
$(summary download)
EOF_D
awk -v h="$h_rps" -v hp="$h_p99" -v u="$u_rps" -v up="$u_p99" -v d="$d_rps" -v dp="$d_p99" \
    -v s="$(( round_seconds * rounds ))" -v c="$connections" -v r="$rounds" 'BEGIN {
    printf "tavrosk-school on SQLite, %d connections, %d s per endpoint in %d interleaved rounds\n", c, s, r
    printf "%-10s %12s %10s %9s %8s\n", "endpoint", "requests/s", "p99 ms", "ratio", "target"
    printf "%-10s %12.0f %10.2f %9s %8s\n", "healthz", h, hp, "1.00", "-"
    printf "%-10s %12.0f %10.2f %9.2f %8s\n", "download", d, dp, d / h, ">= 0.60"
    printf "%-10s %12.0f %10.2f %9.2f %8s\n", "upload", u, up, u / h, ">= 0.30"
    if (d / h < 0.60 || u / h < 0.30) { print "below target"; exit 1 }
    print "targets met"
}' || failed=1
exit "$failed"
