#!/bin/sh
# A throwaway PostgreSQL 15 cluster for the tests, on a loopback port, in a temp folder.
#   tools/ci-postgres.sh        start it (if it is not running yet) and print the URL to use as
#                               TAVROSK_TEST_POSTGRES; nothing else goes to stdout
#   tools/ci-postgres.sh stop   stop it and remove its folder
# Settings: TAVROSK_CI_PG_DIR (folder), TAVROSK_CI_PG_PORT (port, default 25432: below the
# kernel's range of ephemeral ports, so no client socket of a running test can be holding it).
# Run as root (as CI does), the server runs as the postgres user.
set -eu

bin=/usr/lib/postgresql/15/bin
dir=${TAVROSK_CI_PG_DIR:-${TMPDIR:-/tmp}/tavrosk-ci-postgres}
port=${TAVROSK_CI_PG_PORT:-25432}
data="$dir/data"
database=tavrosk_test
url="postgresql://postgres@127.0.0.1:$port/$database"

as_db_user() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

running() {
    [ -f "$data/PG_VERSION" ] && as_db_user "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1
}

case "${1:-start}" in
stop)
    if running; then
        as_db_user "$bin/pg_ctl" -D "$data" -m fast -w stop >&2
    fi
    rm -rf "$dir"
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 [start|stop]" >&2
    exit 2
    ;;
esac

[ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is not installed ($bin); see tools/install-deps.sh" >&2; exit 1; }

if ! running; then
    # A cluster left behind by a run that was cut short may carry other settings: start anew.
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
    chmod 700 "$dir"
    # Trust on loopback only: the cluster holds test data and lives for one CI run.
    as_db_user "$bin/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C --no-sync >&2
    cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    as_db_user "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 start >&2
fi

exists=$(as_db_user "$bin/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -tAc \
    "SELECT 1 FROM pg_database WHERE datname = '$database'")
if [ "$exists" != 1 ]; then
    as_db_user "$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres "$database" >&2
fi
echo "$url"
