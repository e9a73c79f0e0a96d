#!/bin/sh
# A school network on loopback, for tests and demos: INSTANCES tavrosk-school processes on one
# database behind nginx (from Debian, run as a plain process with a config in a temp folder).
#   deploy/run-local.sh PATH/TO/tavrosk-school DB [INSTANCES] [PORT]
# DB is a postgresql:// URL (or sqlite:FILE for a quick demo); INSTANCES defaults to 2; PORT is
# nginx's loopback port, 0 (the default) picks a free one. Extra options for each instance's
# serve come from TAVROSK_SERVE_OPTIONS (e.g. "--threads 32"); tokens from the environment, as
# for serve. TAVROSK_INSTANCE_CPUS (for benchmarks) gives each instance cores of its own, one
# taskset list an instance (e.g. "5-7 8-10"); nginx runs one worker a core it may use. Prints
# "logs in DIR", "instance N listening on HOST:PORT" for each instance and then "listening on
# 127.0.0.1:PORT" once nginx is up; runs until SIGINT or SIGTERM (or until a process of the set
# ends), then stops them all.
# TAVROSK_WEB_APP=DIR has nginx serve the browser build (tools/build-web.sh) at / itself, as an
# instance's --app would. TAVROSK_TLS=1 serves over HTTPS (browsers give the camera and lasting
# storage only to secure origins) with TAVROSK_TLS_CERT and TAVROSK_TLS_KEY, or, without them,
# with a certificate for 127.0.0.1 made on the spot (in the logs folder). Started by root, nginx's
# workers run as root too, so a checkout in a private folder is served (the set is on loopback).
set -eu

binary=${1:?usage: $0 PATH/TO/tavrosk-school DB [INSTANCES] [PORT]}
db=${2:?usage: $0 PATH/TO/tavrosk-school DB [INSTANCES] [PORT]}
instances=${3:-2}
port=${4:-0}
here=$(cd "$(dirname "$0")" && pwd)
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "nginx is not installed (see tools/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-network-XXXXXX")
pids=""
nginx_pid=""
web_app=""

# A process of the set that has not ended (a zombie has).
running() {
    kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}

stop_all() {
    trap - EXIT INT TERM
    for pid in $nginx_pid $pids; do kill -TERM "$pid" 2>/dev/null || true; done
    # A process forked a moment ago may still run this shell's handlers and lose the signal
    # before it starts the program: ask again until it ends, and after 10 s insist.
    until=$(( $(date +%s) + 10 ))
    for pid in $nginx_pid $pids; do
        while running "$pid"; do
            if [ "$(date +%s)" -gt "$until" ]; then
                kill -KILL "$pid" 2>/dev/null || true
                break
            fi
            sleep 0.1
            kill -TERM "$pid" 2>/dev/null || true
        done
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${TAVROSK_KEEP_LOGS:-}" ] || rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 0' INT TERM

if [ -n "${TAVROSK_WEB_APP:-}" ]; then
    web_app=$(cd "$TAVROSK_WEB_APP" && pwd) || { echo "cannot enter the browser build's folder $TAVROSK_WEB_APP" >&2; exit 1; }
    [ -r "$web_app/index.html" ] || { echo "cannot read the browser build: $web_app/index.html" >&2; exit 1; }
fi
# nginx started as root runs its workers as "nobody", which cannot read a checkout inside a
# private folder (a root's home, mktemp -d). This set is a local run on loopback: its workers run
# as the user who started it. A school's own nginx keeps its unprivileged workers.
user=""
[ "$(id -u)" -eq 0 ] && user="user root;"

echo "logs in $work"
upstreams=""
for n in $(seq 1 "$instances"); do
    set -- "$binary"
    cpus=$(echo "${TAVROSK_INSTANCE_CPUS:-}" | awk -v n="$n" '{ print $n }')
    [ -n "$cpus" ] && set -- taskset -c "$cpus" "$binary"
    # The files exist before the process does, so reading them never races its start.
    : >"$work/instance$n.out"
    : >"$work/instance$n.log"
    # shellcheck disable=SC2086
    "$@" serve --db "$db" --listen 127.0.0.1:0 ${TAVROSK_SERVE_OPTIONS:-} >"$work/instance$n.out" 2>"$work/instance$n.log" &
    pid=$!
    pids="$pids $pid"
    address=""
    # Generous: a loaded machine may take many seconds to start one.
    until=$(( $(date +%s) + 60 ))
    while [ "$(date +%s)" -le "$until" ]; do
        address=$(sed -n 's/^listening on \(.*\)$/\1/p' "$work/instance$n.out")
        [ -n "$address" ] && break
        kill -0 "$pid" 2>/dev/null || { cat "$work/instance$n.log" >&2; exit 1; }
        sleep 0.1
    done
    [ -n "$address" ] || { echo "instance $n did not start within a minute" >&2; cat "$work/instance$n.log" >&2; exit 1; }
    echo "instance $n listening on $address"
    upstreams="$upstreams server $address max_fails=0;"
done

mkdir -p "$work/nginx" "$work/nginx/no-app"
app=${web_app:-$work/nginx/no-app}
tls=""
if [ -n "${TAVROSK_TLS:-}" ]; then
    cert=${TAVROSK_TLS_CERT:-}
    key=${TAVROSK_TLS_KEY:-}
    if [ -z "$cert" ]; then
        cert=$work/nginx/local.crt
        key=$work/nginx/local.key
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
            -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -keyout "$key" -out "$cert" 2>/dev/null
        echo "certificate $cert"
    fi
    tls="ssl_certificate $cert; ssl_certificate_key $key; ssl_protocols TLSv1.2 TLSv1.3;"
fi
for attempt in $(seq 1 20); do
    try=$port
    if [ "$port" = 0 ]; then
        try=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 20000 ))
    fi
    listen="127.0.0.1:$try"
    [ -n "$tls" ] && listen="$listen ssl"
    sed -e "s|@PREFIX@|$work/nginx|g" -e "s|@LISTEN@|$listen|" -e "s|@UPSTREAMS@|$upstreams|" \
        -e "s|@WORKERS@|$(nproc)|" -e "s|@TLS@|$tls|" -e "s|@APP@|$app|" \
        "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
    "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" ${user:+-g "$user"} &
    nginx_pid=$!
    # nginx writes its pid file once it listens; it ends at once when the port is taken. Waited
    # for while it runs (a loaded machine starts it slowly), up to a minute.
    until=$(( $(date +%s) + 60 ))
    while [ "$(date +%s)" -le "$until" ]; do
        [ -s "$work/nginx/nginx.pid" ] && break
        kill -0 "$nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -s "$work/nginx/nginx.pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
        echo "listening on 127.0.0.1:$try"
        [ -n "$tls" ] && echo "open https://127.0.0.1:$try/"
        break
    fi
    if kill -0 "$nginx_pid" 2>/dev/null; then
        echo "nginx did not start listening within a minute" >&2
        cat "$work/nginx/error.log" >&2
        exit 1
    fi
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    if [ "$port" != 0 ] || [ "$attempt" = 20 ]; then
        cat "$work/nginx/error.log" >&2
        exit 1
    fi
done

# Runs until a signal, or until one process of the set ends (then the set is broken: stop all).
while true; do
    for pid in $nginx_pid $pids; do
        kill -0 "$pid" 2>/dev/null || { echo "process $pid ended; stopping the network" >&2; exit 1; }
    done
    sleep 0.5 &
    wait $! || true
done
