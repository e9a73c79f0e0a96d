#!/bin/sh
# Load on the school service, every set-up side by side in one run (loopback only):
#   bench/server/run.sh PATH/TO/tavrosk-school [SECONDS] [ROUNDS]
# Set-ups: one instance on SQLite; one instance on PostgreSQL; two instances on PostgreSQL
# behind nginx (deploy/run-local.sh). PostgreSQL is $TAVROSK_BENCH_POSTGRES when set, else a
# throwaway cluster of the run's own (tools/ci-postgres.sh, fsync off) when PostgreSQL 15 is
# installed, else only SQLite is measured. Each set-up gets a fresh database (a schema of its own
# on PostgreSQL, dropped afterwards) with the demo students and a roster of $TAVROSK_BENCH_STUDENTS
# more (default 10000, one in five signing in by e-mail), so uploads spread over many rows as a
# school network's do.
# The cores are those the run may use (its affinity: "taskset -c 9-14 bench/server/run.sh ..."
# keeps it on six). With 15 or more, the scale-out set-ups get cores of their own, as machines of
# their own would: wrk the first two, nginx the next three, each instance three and the run's own
# PostgreSQL the last four; two instances are judged against one with three. With six to
# fourteen, two instances behind nginx (each on one half of the cores) are judged against one
# instance on all of them (pg-1, and pg-1-nginx behind nginx), wrk, nginx and PostgreSQL anywhere
# on them in every set-up. With fewer, two instances are not judged.
# For each set-up, wrk with 64 and with 256 kept-alive connections runs /healthz, the report
# upload, the report download, a mix of both (three uploads to one download) and the student
# sign-in (TAVROSK_BENCH_ENDPOINTS picks some, in that order), SECONDS each
# (default 4) in each of ROUNDS (default 3) interleaved rounds, so a change in a shared machine's
# load falls on all alike. Prints requests/s (mean of the rounds), p50 and p99 latency (medians)
# and errors (sum: socket errors, statuses other than 200 and replies that are not what the app
# expects), then the goals, met or not.
# Before it is measured, every student of a set-up signs in once (sign_in_all.py): its downloads
# and uploads then carry the credential the phone holds, as the app sends them.
# Settings: TAVROSK_BENCH_AGAINST=PATH starts every set-up a second time with that binary (named
# SETUP-before) and measures both alternately, endpoint by endpoint, then prints this binary's
# figures over that one's; TAVROSK_BENCH_SETUPS picks set-ups (default "sqlite pg-1 pg-1-3cores
# pg-1-nginx pg-2-nginx"); TAVROSK_BENCH_PG_PORT and TAVROSK_BENCH_PG_DIR place the run's own cluster (by
# default a port and folder from the run's process id), so runs beside other clusters do not collide.
# Exits 1 when any request failed or a goal was missed or could not be measured (a set-up or an
# endpoint it needs was left out, or measured nothing). Builds nothing; not run by the tests.
set -eu

binary=${1:?usage: $0 PATH/TO/tavrosk-school [SECONDS] [ROUNDS]}
against=${TAVROSK_BENCH_AGAINST:-}
wanted=" ${TAVROSK_BENCH_SETUPS:-sqlite pg-1 pg-1-3cores pg-1-nginx pg-2-nginx} "
seconds=${2:-4}
endpoints=${TAVROSK_BENCH_ENDPOINTS:-healthz upload download mix signin}
rounds=${3:-3}
students=${TAVROSK_BENCH_STUDENTS:-10000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-bench-XXXXXX")
pids=""
pg=${TAVROSK_BENCH_POSTGRES:-}
own_pg=""
# Outside $work: the database server runs as its own user, which may not enter $work.
pg_dir=${TAVROSK_BENCH_PG_DIR:-"${TMPDIR:-/tmp}/tavrosk-bench-postgres-$$"}
schemas=""

# The cores this run may use (its affinity: under "taskset -c 9-14", those six), one a line.
allowed_cpus() {
    sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
        awk -F- '{ last = $2 == "" ? $1 : $2; for (c = $1; c <= last; c++) print c }'
}
# The allowed cores from the $1-th to the $2-th (counted from 1), as taskset lists them.
cpu_range() {
    allowed_cpus | awk -v from="$1" -v to="$2" 'NR >= from && NR <= to { list = list sep $1; sep = "," }
        END { print list }'
}
cpus=$(allowed_cpus | wc -l)

# Cores of their own for each process when there are enough (see above). With six to fourteen,
# the scale-out set-ups share the run's cores: wrk, nginx and PostgreSQL anywhere on them, the one
# instance on all of them and each of the two on one half, so one instance meets two on the same
# cores. With fewer, none.
pinned="" shared_halves=""
if command -v taskset >/dev/null && [ "$cpus" -ge 15 ]; then
    pinned=yes
    wrk_cpus=$(cpu_range 1 2) nginx_cpus=$(cpu_range 3 5) pg_cpus=$(cpu_range 12 15)
    instance_cpus="$(cpu_range 6 8) $(cpu_range 9 11)"
elif command -v taskset >/dev/null && [ "$cpus" -ge 6 ]; then
    shared_halves=yes
    instance_cpus="$(cpu_range 1 $((cpus / 2))) $(cpu_range $((cpus / 2 + 1)) "$cpus")"
fi

trap bench_cleanup EXIT
trap 'exit 1' INT TERM

command -v wrk >/dev/null || { echo "wrk is not installed (see tools/install-deps.sh)" >&2; exit 1; }

if [ -n "$pinned" ]; then
    bench_own_postgres 26000 taskset -c "$pg_cpus"
else
    bench_own_postgres 26000
fi

# The roster: matricula or e-mail, as tavrosk-school import-students reads it.
roster="$work/roster.csv"
awk -v n="$students" 'BEGIN {
    print "matricula,email,name,full_name,course_name"
    for (i = 1; i <= n; i++) {
        if (i % 5 == 0) printf ",aluno.%d@bench.tavrosk.example,Aluno %d,Aluno %d Bench,Adults 1\n", i, i, i
        else printf "%d,,Aluno %d,Aluno %d Bench,Adults 1\n", 30000000 + i, i, i
    }
}' >"$roster"
export TAVROSK_BENCH_ROSTER="$roster"
# Students of their own for the sign-in runs, so the phones those add leave the others' alone.
signin_roster="$work/signin.csv"
awk 'BEGIN {
    print "matricula,email,name,full_name,course_name"
    for (i = 1; i <= 2000; i++) printf "%d,,Aluna %d,Aluna %d Bench,Kids 1\n", 40000000 + i, i, i
}' >"$signin_roster"
export TAVROSK_BENCH_SIGNIN_ROSTER="$signin_roster"

# A fresh database for set-up $1: prints its address.
fresh_db() {
    if [ "${1%b}" = sqlite ]; then
        echo "sqlite:$work/school$1.db"
        return
    fi
    schema="tavrosk_bench_$$_$1"
    schemas="$schemas $schema"
    psql -q "$pg" -c "CREATE SCHEMA $schema" >/dev/null
    case "$pg" in *\?*) sep="&" ;; *) sep="?" ;; esac
    echo "$pg${sep}options=-csearch_path%3D$schema"
}

# Starts set-up $1 on database $2 with $3 instances ("direct": one, without nginx), on cores of
# their own when $4 is "pinned"; records its name, port and whether it is pinned. With
# TAVROSK_BENCH_AGAINST, starts the same set-up again with that binary.
start() {
    case "$wanted" in *" $1 "*) ;; *) return 0 ;; esac
    binary=$first
    start_one "$@"
    [ -z "$against" ] && return
    binary=$against
    start_one "$1-before" "$2b" "$3" "${4:-}"
}

start_one() {
    name=$1 own=${4:-}
    [ "$own" = pinned ] && [ -z "$pinned" ] && own=""
    db=$(fresh_db "$2")
    "$binary" seed-demo --db "$db" >/dev/null
    "$binary" import-students --db "$db" "$roster" >/dev/null
    "$binary" import-students --db "$db" "$signin_roster" >/dev/null
    if [ "$3" = direct ] && [ -n "$own" ]; then
        taskset -c "${instance_cpus%% *}" "$binary" serve --db "$db" --listen 127.0.0.1:0 >"$work/$name.out" 2>"$work/$name.log" &
    elif [ "$3" = direct ]; then
        "$binary" serve --db "$db" --listen 127.0.0.1:0 >"$work/$name.out" 2>"$work/$name.log" &
    elif [ "$own" = pinned ]; then
        TAVROSK_INSTANCE_CPUS=$instance_cpus taskset -c "$nginx_cpus" \
            "$root/deploy/run-local.sh" "$binary" "$db" "$3" >"$work/$name.out" 2>"$work/$name.log" &
    elif [ "$own" = halves ]; then
        TAVROSK_INSTANCE_CPUS=$instance_cpus \
            "$root/deploy/run-local.sh" "$binary" "$db" "$3" >"$work/$name.out" 2>"$work/$name.log" &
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
    # Every student signs in once, so downloads and uploads carry the credential their phones
    # hold (none where the binary issues none).
    python3 "$here/sign_in_all.py" "$port" "$roster" "$work/$name.credentials"
    echo "$name $port ${own:-shared}" >>"$work/setups"
}

first=$binary
# On the whole machine: SQLite against PostgreSQL, one instance each. On cores of their own (when
# there are enough): one instance against two behind nginx, each instance with the same cores. On
# the run's six to fourteen cores: one instance, alone and behind nginx, against two behind nginx
# on the same cores.
start sqlite sqlite direct
if [ -n "$pg" ]; then
    start pg-1 pg1 direct
    if [ -n "$pinned" ]; then
        start pg-1-3cores pg1own direct pinned
        start pg-2-nginx pg2 2 pinned
    elif [ -n "$shared_halves" ]; then
        start pg-1-nginx pg1nginx 1
        start pg-2-nginx pg2 2 halves
    else
        start pg-2-nginx pg2 2
    fi
else
    echo "no PostgreSQL (install PostgreSQL 15 or set TAVROSK_BENCH_POSTGRES): SQLite only" >&2
fi

export TAVROSK_BENCH_DIR="$here"


# One wrk run (on its own cores for a pinned set-up); appends "RPS P50 P99 ERRORS" to
# $work/SETUP.CONNECTIONS.ENDPOINT.
measure() {
    setup=$1 port=$2 cores=$3 connections=$4 endpoint=$5
    out="$work/last.txt"
    set -- wrk -t4
    [ "$cores" = pinned ] && set -- taskset -c "$wrk_cpus" wrk -t2
    TAVROSK_BENCH_CREDENTIALS="$work/$setup.credentials" \
        "$@" -c"$connections" -d"${seconds}s" --timeout 10s --latency -s "$here/$endpoint.lua" \
        "http://127.0.0.1:$port" >"$out" 2>&1 || true
    wrk_figures "$out" "$setup $connections $endpoint" >>"$work/$setup.$connections.$endpoint"
}

# Set-up by set-up for each endpoint, so the set-ups compared meet the same moment of the machine.
for _ in $(seq 1 "$rounds"); do
    for connections in 64 256; do
        # Uploads first, so every student has a report to download.
        for endpoint in $endpoints; do
            while read -r setup port cores; do
                measure "$setup" "$port" "$cores" "$connections" "$endpoint"
            done <"$work/setups"
        done
    done
done

# Mean requests/s, median p50 and p99, summed errors of the rounds.
for file in "$work"/*.64.* "$work"/*.256.*; do
    [ -f "$file" ] || continue
    key=$(basename "$file" | tr '.' ' ')
    totals=$(awk '{ rps += $1; errors += $4 } END { printf "%.1f %d", rps / NR, errors }' "$file")
    echo "$key $(median "$file" 2) $(median "$file" 3) $totals" |
        awk '{ printf "%s %s %s %s %.3f %.3f %d\n", $1, $2, $3, $6, $4, $5, $7 }'
done >"$work/summary"

echo "tavrosk-school under load: ${seconds} s per run, $rounds interleaved rounds, loopback, cores $(cpu_range 1 "$cpus") ($(uptime | sed 's/.*load/load/'))"
if [ -n "$own_pg" ]; then where_pg="the run's own cluster" pg_cores="PostgreSQL ${pg_cpus:-anywhere}"; else where_pg=given pg_cores="PostgreSQL anywhere"; fi
echo "$students students besides the demo ones; PostgreSQL: $where_pg"
if [ -n "$pinned" ]; then
    echo "cores of their own for pg-1-3cores and pg-2-nginx: wrk -t2 $wrk_cpus, nginx $nginx_cpus, instances $instance_cpus," \
        "$pg_cores; the other set-ups and their wrk -t4 anywhere"
elif [ -n "$shared_halves" ]; then
    echo "pg-2-nginx: instances on $instance_cpus; every other process, pg-1 and pg-1-nginx on all the run's cores"
else
    echo "cores: shared by every process (fewer than 6); two instances are not judged against one"
fi
printf "%-11s %5s %-9s %11s %9s %9s %7s\n" set-up conns endpoint requests/s "p50 ms" "p99 ms" errors
awk '{ printf "%-11s %5s %-9s %11.0f %9.2f %9.2f %7d\n", $1, $2, $3, $4, $5, $6, $7 }' "$work/summary" | sort -s -k1,1 -k2,2n

if [ -n "$against" ]; then
    echo ""
    echo "this binary / $against (requests/s)"
    awk '{ rps[$1 " " $2 " " $3] = $4 }
        END { for (k in rps) { split(k, part, " "); b = part[1] "-before " part[2] " " part[3]
            if (b in rps && rps[b] > 0) printf "%-11s %5s %-9s %6.2f\n", part[1], part[2], part[3], rps[k] / rps[b] } }' \
        "$work/summary" | sort -s -k1,1 -k2,2n
fi

awk '
    { rps[$1 "." $2 "." $3] = $4; p50[$1 "." $2 "." $3] = $5; p99[$1 "." $2 "." $3] = $6; errors += $7; setups[$1] = 1 }
    function goal(text, value, target, met) {
        printf "%-62s %8.2f  %-10s %s\n", text, value, target, met ? "met" : "NOT MET"
        if (!met) missed = 1
    }
    # A goal whose figures were not measured (a set-up or endpoint left out, or no request
    # answered) is said so and counts as missed: a ratio of nothing is no figure.
    function unmeasured(text, target) {
        printf "%-62s %8s  %-10s %s\n", text, "-", target, "NOT MEASURED"
        missed = 1
    }
    # Requests/s of a over b, at least, from figures both measured.
    function at_least(text, a, b, target) {
        if (rps[a] > 0 && rps[b] > 0) goal(text, rps[a] / rps[b], sprintf(">= %.2f", target), rps[a] / rps[b] >= target)
        else unmeasured(text, sprintf(">= %.2f", target))
    }
    END {
        print ""
        print "goals"
        if ("sqlite" in setups) {
            at_least("SQLite 64: download / healthz", "sqlite.64.download", "sqlite.64.healthz", 0.60)
            at_least("SQLite 64: upload / healthz", "sqlite.64.upload", "sqlite.64.healthz", 0.30)
        }
        if (("pg-1" in setups) && ("sqlite" in setups)) {
            for (i = 1; i <= 3; i++) {
                e = i == 1 ? "download" : i == 2 ? "upload" : "mix"
                at_least("PostgreSQL 1 instance 64: " e " / SQLite " e, "pg-1.64." e, "sqlite.64." e, 0.50)
            }
        }
        if (postgres) {
            # Against one instance with the cores each of the two has, when they have their own;
            # against one instance on all their cores (alone and behind nginx), when they share.
            ones[1] = pinned ? "pg-1-3cores" : "pg-1"
            if (halves) ones[2] = "pg-1-nginx"
            for (c = 64; c <= 256; c *= 4) {
                for (o = 1; o in ones; o++) {
                    text = "2 instances behind nginx " c ": upload / " ones[o] " upload"
                    if (pinned || halves) at_least(text, "pg-2-nginx." c ".upload", ones[o] "." c ".upload", 1.60)
                    else printf "%-62s %8s  %-10s %s\n", text, "-", ">= 1.60", "not judged: too few cores"
                }
            }
        }
        for (k in p99) {
            split(k, part, ".")
            if (part[2] == 256) {
                if (p50[k] > 0) goal(part[1] " 256 " part[3] ": p99 / p50", p99[k] / p50[k], "< 10", p99[k] < 10 * p50[k])
                else unmeasured(part[1] " 256 " part[3] ": p99 / p50", "< 10")
            }
        }
        goal("requests failed, all runs", errors, "0", errors == 0)
        exit missed
    }' pinned="$pinned" halves="$shared_halves" postgres="$pg" "$work/summary"
