#!/bin/sh
# The staff pages under load, on both engines side by side in one run (loopback only):
#   bench/server/pages.sh PATH/TO/tavrosk-school [SECONDS] [ROUNDS]
# Each engine gets a branch (101) of $TAVROSK_BENCH_STUDENTS students (default 5000) with a year
# of weekly reports each (52 history rows a student, the last one the current report), written
# straight into the database, beside 10,000 students of the other branches. Then, signed in as a coordinator, wrk with 16 connections runs
# /healthz, the branch's students page and student pages (rotating over 200 students), SECONDS
# each (default 4) in each of ROUNDS (default 3) interleaved rounds. Prints the query plan of
# every query behind those pages, the pages' weight with their assets, and the goals.
# With TAVROSK_BENCH_BASELINE=PATH/TO/an older tavrosk-school (one without the report history),
# uploads at 64 connections are measured on both binaries in the same rounds, each on a fresh
# database with a roster of 10,000 students: the rate with the history row against the rate
# without it. PostgreSQL: $TAVROSK_BENCH_POSTGRES or a throwaway cluster of the run's own, on
# port $TAVROSK_BENCH_PG_PORT (default 27000-27999) in $TAVROSK_BENCH_PG_DIR (default under TMPDIR).
# With TAVROSK_BENCH_PAGES_BASELINE=PATH/TO/an older tavrosk-school with the pages, its pages are
# measured beside them in the same rounds (set-ups pages-before-ENGINE, on databases of their own).
# With TAVROSK_BENCH_SERVICE_CPUS and TAVROSK_BENCH_LOAD_CPUS (taskset lists, say 9-11 and 12-14),
# the services and the run's own PostgreSQL run on the first cores and wrk on the others, the
# same for both binaries; otherwise everything shares whatever cores the run was given.
# TAVROSK_BENCH_PG_CPUS gives the run's own PostgreSQL cores apart from the services'.
# Exits 1 when a goal is missed or a request failed. Builds nothing; not run by the tests.
set -eu

binary=${1:?usage: $0 PATH/TO/tavrosk-school [SECONDS] [ROUNDS]}
seconds=${2:-4}
rounds=${3:-3}
students=${TAVROSK_BENCH_STUDENTS:-5000}
baseline=${TAVROSK_BENCH_BASELINE:-}
pages_baseline=${TAVROSK_BENCH_PAGES_BASELINE:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/common.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-pages-bench-XXXXXX")
pids=""
pg=${TAVROSK_BENCH_POSTGRES:-}
own_pg=""
pg_dir=${TAVROSK_BENCH_PG_DIR:-"${TMPDIR:-/tmp}/tavrosk-pages-bench-postgres-$$"}
schemas=""
password="senha-do-benchmark"
service_run="" load_run=""
[ -z "${TAVROSK_BENCH_SERVICE_CPUS:-}" ] || service_run="taskset -c $TAVROSK_BENCH_SERVICE_CPUS"
[ -z "${TAVROSK_BENCH_LOAD_CPUS:-}" ] || load_run="taskset -c $TAVROSK_BENCH_LOAD_CPUS"
pg_run=$service_run
[ -z "${TAVROSK_BENCH_PG_CPUS:-}" ] || pg_run="taskset -c $TAVROSK_BENCH_PG_CPUS"

trap bench_cleanup EXIT
trap 'exit 1' INT TERM

for tool in wrk curl sqlite3; do
    command -v $tool >/dev/null || { echo "$tool is not installed (see tools/install-deps.sh)" >&2; exit 1; }
done
# shellcheck disable=SC2086
bench_own_postgres 27000 $pg_run

# The branch's roster, and the upload benchmark's (as bench/server/run.sh makes it).
awk -v n="$students" 'BEGIN {
    print "matricula,email,name,full_name,course_name,branch_id"
    for (i = 1; i <= n; i++) printf "%d,,Aluno %d,Aluno %d da Filial,Kids 1,101\n", 40000000 + i, i, i
}' >"$work/branch.csv"
# The rest of the network: 10,000 students in the other nine branches, so the planner meets a
# branch of a table that holds others too.
awk 'BEGIN {
    print "matricula,email,name,full_name,course_name,branch_id"
    for (i = 1; i <= 10000; i++) printf "%d,,Outro %d,Outro Aluno %d,Kids 2,%d\n", 50000000 + i, i, i, 102 + i % 9
}' >"$work/others.csv"
awk 'BEGIN {
    print "matricula,email,name,full_name,course_name"
    for (i = 1; i <= 10000; i++) {
        if (i % 5 == 0) printf ",aluno.%d@bench.tavrosk.example,Aluno %d,Aluno %d Bench,Adults 1\n", i, i, i
        else printf "%d,,Aluno %d,Aluno %d Bench,Adults 1\n", 30000000 + i, i, i
    }
}' >"$work/roster.csv"

# A year of weekly reports, as SQL both engines run: week n (0..51) of student s, the activities
# reached growing over the year. The report columns in the service's order.
columns=$(awk 'BEGIN {
    split("games:8:1 ar:3:0 cp:21:1", groups, " ")
    for (g = 1; g <= 3; g++) {
        split(groups[g], part, ":")
        out = out sep part[1] "_feitas, " part[1] "_total"; sep = ", "
        for (i = 0; i < part[2]; i++) out = out ", " part[1] "_tempo_" substr("abcdefghijklmnopqrstu", i + 1, 1)
        if (part[3]) for (i = 0; i < part[2]; i++) out = out ", " part[1] "_pontos_" substr("abcdefghijklmnopqrstu", i + 1, 1)
    }
    print out
}')
values=$(echo "$columns" | tr ',' '\n' | awk '{
    gsub(/ /, "")
    letter = index("abcdefghijklmnopqrstu", substr($0, length($0), 1)) - 1
    reached = "(" letter " <= w.n / 3 + s.id % 4)"
    if ($0 ~ /_feitas$/) v = "1"
    else if ($0 ~ /^games_total$/) v = "4"
    else if ($0 ~ /^ar_total$/) v = "3"
    else if ($0 ~ /^cp_total$/) v = "21"
    else if ($0 ~ /_tempo_/) v = "CASE WHEN " reached " THEN (w.n + 1) * 45 + s.id % 60 ELSE 0 END"
    else v = "CASE WHEN " reached " THEN (s.id * 7 + w.n * 3 + " letter ") % 100 ELSE 0 END"
    printf "%s%s", sep, v; sep = ", "
}')
# The totals the service keeps with each report, as it sums them.
totals=$(echo "$columns" | tr ',' '\n' | awk '{
    gsub(/ /, ""); split($0, part, "_"); g = part[1]
    if ($0 ~ /_tempo_/) { done[g] = done[g] "+ (CASE WHEN " $0 " > 0 THEN 1 ELSE 0 END) "; secs[g] = secs[g] "+ (CASE WHEN " $0 " > 0 THEN " $0 " ELSE 0 END) " }
    if ($0 ~ /_pontos_/) points[g] = points[g] "+ " $0 " "
    if (!(g in seen)) { seen[g] = 1; order[++n] = g }
} END {
    for (i = 1; i <= n; i++) { g = order[i]
        printf "%s%s_done = 0 %s, %s_points = 0 %s, %s_seconds = 0 %s", sep, g, done[g], g, points[g], g, secs[g]; sep = ", " }
}')
now=$(date +%s)
# The network's other staff, 400 teachers with a session each, so the sign-in tables hold more
# than the one account the benchmark uses.
staff="WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 400)
    INSERT INTO staff (email, email_key, name, role) SELECT 'prof' || n || '@bench.tavrosk.example',
        'prof' || n || '@bench.tavrosk.example', 'Professor ' || n, 'teacher' FROM t;
INSERT INTO staff_branches (staff_id, branch_id)
    SELECT id, CAST(102 + id % 9 AS TEXT) FROM staff WHERE email LIKE 'prof%@bench.tavrosk.example';
INSERT INTO staff_sessions (token_hash, staff_id, created_at, last_seen)
    SELECT 'bench-' || id, id, $now, $now FROM staff WHERE email LIKE 'prof%@bench.tavrosk.example';"
weeks="WITH RECURSIVE w(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM w WHERE n < 51)"
fill="$weeks INSERT INTO report_history (student_id, uploaded_at, $columns)
    SELECT s.id, $now - (51 - w.n) * 604800 - s.id % 3600, $values FROM students s, w WHERE s.branch_id = '101';
$weeks INSERT INTO reports (student_id, updated_at, $columns)
    SELECT s.id, $now - s.id % 3600, $values FROM students s, w WHERE s.branch_id = '101' AND w.n = 51;
UPDATE reports SET $totals;
$staff"

# Runs SQL on set-up $1's database ($2: its address).
sql() {
    case "$2" in
        sqlite:*) sqlite3 "${2#sqlite:}" ;;
        *) { echo "SET search_path TO $1;"; cat; } | psql -q -X -v ON_ERROR_STOP=1 "$pg" ;;
    esac
}

fresh_db() {
    if [ "${1%sqlite}" != "$1" ]; then
        echo "sqlite:$work/$1.db"
        return
    fi
    schema=$(echo "tavrosk_pages_$$_$1" | tr '-' '_')
    schemas="$schemas $schema"
    psql -q "$pg" -c "CREATE SCHEMA $schema" >/dev/null
    case "$pg" in *\?*) sep="&" ;; *) sep="?" ;; esac
    echo "$pg${sep}options=-csearch_path%3D$schema"
}

# Starts binary $2 as set-up $1 on database $3; records "NAME PORT".
serve() {
    # shellcheck disable=SC2086
    $service_run "$2" serve --db "$3" --listen 127.0.0.1:0 >"$work/$1.out" 2>"$work/$1.log" &
    pids="$pids $!"
    for _ in $(seq 1 100); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$1.out")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "set-up $1 did not start" >&2; cat "$work/$1.log" >&2; exit 1; }
    echo "$1 $port" >>"$work/setups"
}

engines=sqlite
[ -n "$pg" ] && engines="sqlite pg" || echo "no PostgreSQL: SQLite only" >&2
for engine in $engines; do
    # A settled database: PostgreSQL's autovacuum has run, so index-only scans skip the heap.
    [ "$engine" = pg ] && settle="VACUUM ANALYZE;" || settle="ANALYZE;"
    for which in new before; do
        [ $which = new ] && program=$binary name=pages-$engine || program=$pages_baseline name=pages-before-$engine
        [ -n "$program" ] || continue
        db=$(fresh_db "$name")
        "$program" seed-demo --db "$db" >/dev/null
        "$program" import-students --db "$db" "$work/branch.csv" >/dev/null
        "$program" import-students --db "$db" "$work/others.csv" >/dev/null
        schema=$(echo "tavrosk_pages_$$_$name" | tr '-' '_')
        echo "$fill" | sql "$schema" "$db"
        echo "$settle" | sql "$schema" "$db"
        printf '%s\n' "$password" | "$program" set-password --db "$db" --email coordenacao@tavrosk.example >/dev/null
        serve "$name" "$program" "$db"
        echo "$name $db $schema" >>"$work/databases"
    done
    if [ -n "$baseline" ]; then
        for which in new old; do
            name=upload-$which-$engine
            [ $which = new ] && program=$binary || program=$baseline
            db=$(fresh_db "$name")
            "$program" seed-demo --db "$db" >/dev/null
            "$program" import-students --db "$db" "$work/roster.csv" >/dev/null
            serve "$name" "$program" "$db"
        done
    fi
done

# The sign-in form's cookie and token at set-up port $1, for the flood.
signin_form() {
    jar="$work/flood-jar.$1"
    TAVROSK_BENCH_SIGNIN_CSRF=$(curl -s -c "$jar" "http://127.0.0.1:$1/painel/entrar" |
        sed -n 's/.*name="csrf" value="\([0-9a-f]*\)".*/\1/p')
    TAVROSK_BENCH_SIGNIN_COOKIE=$(awk '$6 == "tvk_entrada" { print "tvk_entrada=" $7 }' "$jar")
    export TAVROSK_BENCH_SIGNIN_CSRF TAVROSK_BENCH_SIGNIN_COOKIE
}

# Signs in at set-up port $1; prints the session cookie.
sign_in() {
    jar="$work/jar.$1"
    base="http://127.0.0.1:$1/painel"
    csrf=$(curl -s -c "$jar" -b "$jar" "$base/entrar" | sed -n 's/.*name="csrf" value="\([0-9a-f]*\)".*/\1/p')
    curl -s -c "$jar" -b "$jar" -o /dev/null --data-urlencode "csrf=$csrf" \
        --data-urlencode "email=coordenacao@tavrosk.example" --data-urlencode "senha=$password" "$base/entrar"
    awk '$6 == "tvk_sessao" { print "tvk_sessao=" $7 }' "$jar"
}


export TAVROSK_BENCH_DIR="$here" TAVROSK_BENCH_ROSTER="$work/roster.csv"
# One wrk run of script $4 at $3 connections; appends "RPS P50 P99 ERRORS" to $work/SETUP.ENDPOINT.
measure() {
    setup=$1 port=$2 connections=$3 script=$4 endpoint=$5
    out="$work/last.txt"
    # shellcheck disable=SC2086
    $load_run wrk -t4 -c"$connections" -d"${seconds}s" --timeout 10s --latency -s "$here/$script.lua" \
        "http://127.0.0.1:$port" >"$out" 2>&1 || true
    wrk_figures "$out" "$setup $endpoint" >>"$work/$setup.$endpoint"
}

while read -r setup port; do
    case $setup in pages-*) sign_in "$port" >"$work/$setup.cookie" ;; esac
done <"$work/setups"
for _ in $(seq 1 "$rounds"); do
    while read -r setup port; do
        case $setup in
            pages-*)
                export TAVROSK_BENCH_COOKIE="$(cat "$work/$setup.cookie")"
                measure "$setup" "$port" 16 healthz healthz
                TAVROSK_BENCH_PATHS="/painel/filial?id=101" measure "$setup" "$port" 16 pages students
                TAVROSK_BENCH_PATHS=$(seq 6 25 5000 | awk '{ printf "/painel/aluno?id=%d ", $1 }') \
                    measure "$setup" "$port" 16 pages student
                # The branch page alone, then under a flood of sign-ins from 150 clients (each
                # try another address and account), in the same round.
                TAVROSK_BENCH_PATHS="/painel/filial?id=101" measure "$setup" "$port" 4 pages rest
                signin_form "$port"
                # shellcheck disable=SC2086
                $load_run wrk -t2 -c150 -d"$((seconds + 2))s" --timeout 10s -s "$here/signins.lua" \
                    "http://127.0.0.1:$port" >"$work/flood.txt" 2>&1 &
                flood=$!
                sleep 1
                TAVROSK_BENCH_PATHS="/painel/filial?id=101" measure "$setup" "$port" 4 pages flooded
                wait "$flood" || true
                sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$work/flood.txt" >>"$work/$setup.flood-rps"
                ;;
            upload-*) measure "$setup" "$port" 64 upload upload ;;
        esac
    done <"$work/setups"
done

for file in "$work"/*.healthz "$work"/*.students "$work"/*.student "$work"/*.rest "$work"/*.flooded "$work"/*.upload; do
    [ -f "$file" ] || continue
    key=$(basename "$file" | tr '.' ' ')
    totals=$(awk '{ rps += $1; errors += $4 } END { printf "%.1f %d", rps / NR, errors }' "$file")
    echo "$key $(median "$file" 2) $(median "$file" 3) $totals" | awk '{ printf "%s %s %s %.3f %.3f %d\n", $1, $2, $5, $3, $4, $6 }'
done >"$work/summary"

echo "the staff pages under load: ${seconds} s per run, $rounds interleaved rounds, loopback, $(nproc) cores"
echo "branch 101: $students students, 52 weekly reports each; pages at 16 connections, uploads at 64"
printf "%-20s %-9s %11s %9s %9s %7s\n" set-up endpoint requests/s "p50 ms" "p99 ms" errors
awk '{ printf "%-20s %-9s %11.0f %9.2f %9.2f %7d\n", $1, $2, $3, $4, $5, $6 }' "$work/summary" | sort -s -k1,1
for file in "$work"/*.flood-rps; do
    [ -f "$file" ] || continue
    printf '%-20s the flood beside "flooded": %.0f sign-in tries/s (mean of the rounds)\n' \
        "$(basename "$file" .flood-rps)" "$(awk '{ s += $1 } END { print s / NR }' "$file")"
done

# What each page weighs with its assets (bytes as sent, no compression).
echo
echo "page weight with assets (bytes)"
port=$(awk '$1 == "pages-sqlite" { print $2 }' "$work/setups")
cookie=$(cat "$work/pages-sqlite.cookie")
weights=""
for page in "/painel/" "/painel/filial?id=101" "/painel/atividades?filial=101" "/painel/aluno?id=6"; do
    body=$(curl -s -b "$cookie" -w '%{size_download}' -o "$work/page.html" "http://127.0.0.1:$port$page")
    assets=0
    for asset in $(grep -o '/painel/static/[^"]*' "$work/page.html" | sort -u); do
        assets=$(( assets + $(curl -s -w '%{size_download}' -o /dev/null "http://127.0.0.1:$port$asset") ))
    done
    data=0
    case $page in /painel/aluno*) data=$(curl -s -b "$cookie" -w '%{size_download}' -o /dev/null "http://127.0.0.1:$port/painel/dados/aluno?id=6") ;; esac
    total=$(( body + assets + data ))
    printf '%-32s page %7d  assets %7d  data %6d  total %7d\n' "$page" "$body" "$assets" "$data" "$total"
    weights="$weights $total"
done

# The plans of the statements behind the pages, as the service prepares them: its parameters,
# then the values of one session, student and week. PostgreSQL's is the generic plan, the one a
# prepared statement settles on after its first runs.
echo
since=$(( now - 604800 ))
while read -r name db schema; do
    echo "query plans, $name"
    student=$(echo "SELECT MIN(id) FROM students WHERE branch_id = '101';" | sql "$schema" "$db" | tr -d ' ' | grep -E '^[0-9]+$' | head -1)
    while IFS='|' read -r query values; do
        echo "  $query" | cut -c1-140
        case $db in
            sqlite:*) echo "EXPLAIN QUERY PLAN $query;" | sql "$schema" "$db" | sed 's/^/    /' ;;
            *) printf 'SET plan_cache_mode = force_generic_plan;\nPREPARE q AS %s;\nEXPLAIN EXECUTE q(%s);\n' \
                "$query" "$values" | sql "$schema" "$db" | sed 's/^/    /' ;;
        esac
    done <<QUERIES
SELECT staff_id, last_seen FROM staff_sessions WHERE token_hash = \$1|'bench-7'
SELECT id, email, name, role, password_hash FROM staff WHERE id = \$1|7
SELECT branch_id FROM staff_branches WHERE staff_id = \$1 ORDER BY branch_id|7
SELECT branch_id, code, address, phone, email, state, city, name, type FROM branches WHERE branch_id = \$1|'101'
SELECT s.id, s.sort_name, r.updated_at, r.games_done, r.games_points FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE s.branch_id = \$1 ORDER BY s.sort_name, s.id LIMIT \$2 OFFSET \$3|'101', 100, 0
SELECT s.id, s.sort_name, r.updated_at, r.games_done, r.games_points FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE s.branch_id = \$1 ORDER BY COALESCE(r.games_points, 0) DESC, s.id LIMIT \$2 OFFSET \$3|'101', 100, 0
SELECT COUNT(*), COALESCE(SUM(CASE WHEN r.updated_at IS NULL OR r.updated_at < \$2 THEN 1 ELSE 0 END), 0) FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE s.branch_id = \$1|'101', $since
SELECT COUNT(*), COALESCE(SUM(CASE WHEN r.updated_at IS NULL OR r.updated_at < \$3 THEN 1 ELSE 0 END), 0) FROM students s LEFT JOIN reports r ON r.student_id = s.id WHERE s.branch_id = \$1 AND (s.sort_name LIKE \$2 ESCAPE '!' OR COALESCE(s.matricula, '') LIKE \$2 ESCAPE '!' OR COALESCE(s.email_key, '') LIKE \$2 ESCAPE '!')|'101', '%aluno 12%', $since
SELECT id, matricula, email, name, full_name, course_name, branch_id FROM students WHERE id = \$1|$student
SELECT uploaded_at, games_feitas FROM report_history WHERE student_id = \$1 ORDER BY uploaded_at, id|$student
QUERIES
done <"$work/databases"

echo
echo "goals"
awk -v weights="$weights" -v baseline="$baseline" '
    { rps[$1 "." $2] = $3; p99[$1 "." $2] = $5; errors += $6; seen[$1] = 1 }
    function goal(text, value, target, met) {
        printf "%-58s %9.2f  %-9s %s\n", text, value, target, met ? "met" : "NOT MET"
        if (!met) missed = 1
    }
    END {
        for (s in seen) if (s ~ /^pages-/ && s !~ /^pages-before-/) {
            printf "%-58s %9.0f  (beside it, same run)\n", s " 16: /healthz requests/s", rps[s ".healthz"]
            goal(s " 16: students page p99 ms", p99[s ".students"], "< 50", p99[s ".students"] < 50)
            goal(s " 16: student page p99 ms", p99[s ".student"], "< 50", p99[s ".student"] < 50)
            goal(s " 4: branch page p99 under a sign-in flood / at rest", p99[s ".flooded"] / p99[s ".rest"], "<= 5",
                p99[s ".flooded"] <= 5 * p99[s ".rest"])
            before = "pages-before-" substr(s, 7)
            if (before in seen) for (k = 1; k <= 2; k++) {
                page = k == 1 ? "students" : "student"
                printf "%-58s %9.2f  (the older binary, same run)\n", s " 16: " page " page p99, before / now", p99[before "." page] / p99[s "." page]
            }
            if (before in seen)
                printf "%-58s %9.2f  (the older binary, same run)\n", before " 4: branch page p99 flooded / at rest",
                    p99[before ".flooded"] / p99[before ".rest"]
        }
        if (baseline != "") for (e = 1; e <= 2; e++) {
            engine = e == 1 ? "sqlite" : "pg"
            if (!(("upload-new-" engine) in seen)) continue
            r = rps["upload-new-" engine ".upload"] / rps["upload-old-" engine ".upload"]
            goal(engine " 64: upload with history / without", r, ">= 0.80", r >= 0.8)
            goal(engine " 64: upload p99 ms, with history", p99["upload-new-" engine ".upload"], "< 10", p99["upload-new-" engine ".upload"] < 10)
        }
        n = split(weights, w, " ")
        for (i = 1; i <= n; i++) goal("page " i " weight with assets, KB", w[i] / 1024, "< 300", w[i] < 300 * 1024)
        goal("requests failed, all runs", errors, "0", errors == 0)
        exit missed
    }' "$work/summary"
