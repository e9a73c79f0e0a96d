#!/bin/sh
# Load on the school service, every set-up side by side in one run (loopback only):
#   bench/server/run.sh PATH/TO/tavrosk-school [SECONDS] [ROUNDS]
# Set-ups: one instance on SQLite; one instance on PostgreSQL; two instances on PostgreSQL
# behind nginx (deploy/run-local.sh). PostgreSQL comes from $TAVROSK_BENCH_POSTGRES (else
# $TAVROSK_TEST_POSTGRES); without it only SQLite is measured. Each set-up gets a fresh seeded
# database (a schema of its own on PostgreSQL, dropped afterwards).
# For each set-up, wrk with 64 and with 256 kept-alive connections runs /healthz, the report
# upload, the report download and a mix of both (three uploads to one download) for known
# students, SECONDS each (default 4) in each of ROUNDS (default 3) interleaved rounds, so a change
# in a shared machine's load falls on all alike. Prints requests/s (mean of the rounds), p50 and
# p99 latency (medians) and errors (sum: socket errors, statuses other than 200 and replies that
# are not what the app expects), then the goals, met or not.
# Exits 1 when any request failed or a goal was missed. Builds nothing; not run by the tests.
set -eu

binary=${1:?usage: $0 PATH/TO/tavrosk-school [SECONDS] [ROUNDS]}
seconds=${2:-4}
rounds=${3:-3}
threads=4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-bench-XXXXXX")
pids=""
pg=${TAVROSK_BENCH_POSTGRES:-${TAVROSK_TEST_POSTGRES:-}}
schemas=""

cleanup() {
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    for schema in $schemas; do psql -q "$pg" -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

command -v wrk >/dev/null || { echo "wrk is not installed (see tools/install-deps.sh)" >&2; exit 1; }

# A fresh database for set-up $1: prints its address.
fresh_db() {
    if [ "$1" = sqlite ]; then
        echo "sqlite:$work/school.db"
        return
    fi
    schema="tavrosk_bench_$$_$1"
    schemas="$schemas $schema"
    psql -q "$pg" -c "CREATE SCHEMA $schema" >/dev/null
    case "$pg" in *\?*) sep="&" ;; *) sep="?" ;; esac
    echo "$pg${sep}options=-csearch_path%3D$schema"
}

# Starts set-up $1 with $2 instances ("direct" when 1 without nginx); records its port.
start() {
    name=$1
    db=$(fresh_db "$2")
    "$binary" seed-demo --db "$db" >/dev/null
    if [ "$3" = direct ]; then
        "$binary" serve --db "$db" --listen 127.0.0.1:0 >"$work/$name.out" 2>"$work/$name.log" &
    else
        "$root/deploy/run-local.sh" "$binary" "$db" "$3" >"$work/$name.out" 2>"$work/$name.log" &
    fi
    pids="$pids $!"
    for _ in $(seq 1 100); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.out")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "set-up $name did not start" >&2; cat "$work/$name.log" >&2; exit 1; }
    echo "$name $port" >>"$work/setups"
}

start sqlite sqlite direct
if [ -n "$pg" ]; then
    start pg-1 pg1 direct
    start pg-2-nginx pg2 2
else
    echo "no PostgreSQL (set TAVROSK_BENCH_POSTGRES): SQLite only" >&2
fi

export TAVROSK_BENCH_DIR="$here"

# wrk's latency figure in milliseconds.
to_ms() {
    awk -v v="$1" 'BEGIN { if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
        else if (v ~ /m$/) { sub(/m$/, "", v); v *= 60000 } else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 }
        printf "%.3f", v }'
}

# One wrk run; appends "RPS P50 P99 ERRORS" to $work/SETUP.CONNECTIONS.ENDPOINT.
measure() {
    setup=$1 port=$2 connections=$3 endpoint=$4
    out="$work/last.txt"
    wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 10s --latency -s "$here/$endpoint.lua" \
        "http://127.0.0.1:$port" >"$out" 2>&1 || true
    rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$out")
    p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' "$out")")
    p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$out")")
    bad=$(sed -n 's/^BAD_REPLIES \([0-9]*\)$/\1/p' "$out")
    socket=$(sed -n 's/^ *Socket errors: *//p' "$out" | awk -F'[ ,]+' '{ print $2 + $4 + $6 + $8 }')
    errors=$(( ${bad:-1} + ${socket:-0} ))
    if [ -z "$rps" ] || [ "$errors" != 0 ]; then
        echo "$setup $connections $endpoint: $errors errors" >&2
        cat "$out" >&2
    fi
    echo "${rps:-0} ${p50:-0} ${p99:-0} $errors" >>"$work/$setup.$connections.$endpoint"
}

for _ in $(seq 1 "$rounds"); do
    while read -r setup port; do
        for connections in 64 256; do
            # Uploads first, so every student has a report to download.
            for endpoint in healthz upload download mix; do
                measure "$setup" "$port" "$connections" "$endpoint"
            done
        done
    done <"$work/setups"
done

# Mean requests/s, median p50 and p99, summed errors of the rounds.
median() {
    cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
for file in "$work"/*.64.* "$work"/*.256.*; do
    [ -f "$file" ] || continue
    key=$(basename "$file" | tr '.' ' ')
    totals=$(awk '{ rps += $1; errors += $4 } END { printf "%.1f %d", rps / NR, errors }' "$file")
    echo "$key $(median "$file" 2) $(median "$file" 3) $totals" |
        awk '{ printf "%s %s %s %s %.3f %.3f %d\n", $1, $2, $3, $6, $4, $5, $7 }'
done >"$work/summary"

echo "tavrosk-school under load: ${seconds} s per run, $rounds interleaved rounds, wrk -t$threads, loopback, $(nproc) cores"
awk 'BEGIN { printf "%-11s %5s %-9s %11s %9s %9s %7s\n", "set-up", "conns", "endpoint", "requests/s", "p50 ms", "p99 ms", "errors" }
    { printf "%-11s %5s %-9s %11.0f %9.2f %9.2f %7d\n", $1, $2, $3, $4, $5, $6, $7 }' "$work/summary" | sort -s -k1,1 -k2,2n

awk '
    { rps[$1 "." $2 "." $3] = $4; p50[$1 "." $2 "." $3] = $5; p99[$1 "." $2 "." $3] = $6; errors += $7; setups[$1] = 1 }
    function goal(text, value, target, met) {
        printf "%-62s %8.2f  %-10s %s\n", text, value, target, met ? "met" : "NOT MET"
        if (!met) missed = 1
    }
    END {
        print ""
        print "goals"
        h = rps["sqlite.64.healthz"]
        goal("SQLite 64: download / healthz", rps["sqlite.64.download"] / h, ">= 0.60", rps["sqlite.64.download"] / h >= 0.60)
        goal("SQLite 64: upload / healthz", rps["sqlite.64.upload"] / h, ">= 0.30", rps["sqlite.64.upload"] / h >= 0.30)
        if ("pg-1" in setups) {
            for (i = 1; i <= 3; i++) {
                e = i == 1 ? "download" : i == 2 ? "upload" : "mix"
                r = rps["pg-1.64." e] / rps["sqlite.64." e]
                goal("PostgreSQL 1 instance 64: " e " / SQLite " e, r, ">= 0.50", r >= 0.50)
            }
            r = rps["pg-2-nginx.64.upload"] / rps["pg-1.64.upload"]
            goal("2 instances behind nginx 64: upload / 1 instance upload", r, ">= 1.60", r >= 1.60)
            r = rps["pg-2-nginx.256.upload"] / rps["pg-1.256.upload"]
            goal("2 instances behind nginx 256: upload / 1 instance upload", r, ">= 1.60", r >= 1.60)
        }
        for (k in p99) {
            split(k, part, ".")
            if (part[2] == 256) {
                goal(part[1] " 256 " part[3] ": p99 / p50", p99[k] / p50[k], "< 10", p99[k] < 10 * p50[k])
            }
        }
        goal("requests failed, all runs", errors, "0", errors == 0)
        exit missed
    }' "$work/summary"
