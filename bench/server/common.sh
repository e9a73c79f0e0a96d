# Shell helpers of the load benchmarks (sourced): wrk's figures and the rounds' medians, and the
# run's own PostgreSQL with what a run leaves behind. The caller sets root, work, pids, schemas,
# pg (a given cluster's URL, or empty), own_pg (empty) and pg_dir.

# Stops what the run started, drops its schemas and its own cluster, removes its folder.
bench_cleanup() {
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    for schema in $schemas; do psql -q "$pg" -c "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true; done
    [ -n "$own_pg" ] && TAVROSK_CI_PG_DIR="$pg_dir" TAVROSK_CI_PG_PORT=$own_pg "$root/tools/ci-postgres.sh" stop >/dev/null 2>&1
    rm -rf "$work"
}

# Without a given cluster, starts one of the run's own on TAVROSK_BENCH_PG_PORT (else a port
# from $1 up, by process id) and sets pg to its URL; the rest of the arguments go before the
# start script (taskset and its cores, say).
bench_own_postgres() {
    base=$1
    shift
    [ -z "$pg" ] && [ -x /usr/lib/postgresql/15/bin/initdb ] || return 0
    own_pg=${TAVROSK_BENCH_PG_PORT:-$(( base + $$ % 1000 ))}
    pg=$(TAVROSK_CI_PG_DIR="$pg_dir" TAVROSK_CI_PG_PORT=$own_pg "$@" "$root/tools/ci-postgres.sh" 2>"$work/postgres.log") ||
        { cat "$work/postgres.log" >&2; exit 1; }
}

# wrk's latency figure in milliseconds.
to_ms() {
    awk -v v="$1" 'BEGIN { if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) }
        else if (v ~ /m$/) { sub(/m$/, "", v); v *= 60000 } else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 }
        printf "%.3f", v }'
}

# "RPS P50 P99 ERRORS" of wrk's output in file $1 (a run of a common.lua script); errors are
# socket errors and replies that are not what the app expects. Prints the output to stderr when
# the run failed, labelled $2.
wrk_figures() {
    rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$1")
    p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' "$1")")
    p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$1")")
    bad=$(sed -n 's/^BAD_REPLIES \([0-9]*\)$/\1/p' "$1")
    socket=$(sed -n 's/^ *Socket errors: *//p' "$1" | awk -F'[ ,]+' '{ print $2 + $4 + $6 + $8 }')
    errors=$(( ${bad:-1} + ${socket:-0} ))
    if [ -z "$rps" ] || [ "$errors" != 0 ]; then
        echo "$2: $errors errors" >&2
        cat "$1" >&2
    fi
    echo "${rps:-0} ${p50:-0} ${p99:-0} $errors"
}

# The median of column $2 of file $1.
median() {
    cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
