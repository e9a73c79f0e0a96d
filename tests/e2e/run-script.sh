#!/bin/bash
# Runs one driver script end to end: a fresh data folder, and (on request) a fresh school
# service with the demo students on a loopback port. Directives in the script's comments:
#   #! service                  start tavrosk-school with a fresh demo database
#   #! student ARGS             add a student to that database (tavrosk-school add-student ARGS)
#   #! branch-pin BRANCH on|off  whether that branch's students sign in with a PIN
#   #! student-pin MATRICULA PIN set that student's PIN
#   #! hung-service             a service that accepts connections and never answers
#   #! profile FIXTURE ID       copy a profile fixture in as userZB04_ID.dat (ID may hold \xHH bytes)
#   #! file NAME                create an empty file NAME in the data folder
#   #! folder NAME              create a folder NAME in the data folder (where a file cannot go)
#   #! expect-exit N            the driver's exit code (default 0)
#   #! expect-output TEXT       the driver's output must contain TEXT
#   #! cameras NAME             the virtual cameras of tests/e2e/cameras/NAME
#   #! args ...                 more driver arguments
#   #! content DIR              the content folder DIR beside the script instead of the app's
#   #! profile-holds FILE MEMBER VALUE
#                               after the run, the profile peer reads FILE of the data folder
#                               and its MEMBER must hold VALUE (as the peer's JSON writes it)
set -u
. "$(dirname "$0")/../../tools/clean-environment.sh"
app=$1
school=$2
script=$3
hang=${4:-}
fixtures=$(cd "$(dirname "$0")/../fixtures/profiles" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrosk-e2e.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
data=$work/data
mkdir -p "$data"

# Starts a server command that prints "listening on HOST:PORT" into $work/$1 and sets $port.
# It runs in this shell (not in a command substitution), so cleanup knows its pid.
start_listener() {
    local out=$work/$1
    shift
    "$@" >"$out" 2>"$out.err" &
    pids+=($!)
    port=""
    for _ in $(seq 1 200); do
        port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$out" | head -n 1)
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    echo "server did not start: $*" >&2
    cat "$out.err" >&2
    return 1
}

args=()
expect_exit=0
expect_output=()
profile_holds=()
while IFS= read -r line; do
    case "$line" in
        "#! service")
            "$school" seed-demo --db "sqlite:$work/school.db" >/dev/null || exit 1
            start_listener school.out "$school" serve --db "sqlite:$work/school.db" --listen 127.0.0.1:0 || exit 1
            args+=(--service-url "http://127.0.0.1:$port")
            ;;
        "#! student "*)
            # shellcheck disable=SC2086
            "$school" add-student --db "sqlite:$work/school.db" ${line#"#! student "} >/dev/null || exit 1
            ;;
        "#! branch-pin "*)
            set -- ${line#"#! branch-pin "}
            "$school" branch-pin --db "sqlite:$work/school.db" --branch "$1" "$2" >/dev/null || exit 1
            ;;
        "#! student-pin "*)
            set -- ${line#"#! student-pin "}
            echo "$2" | "$school" set-student-pin --db "sqlite:$work/school.db" --matricula "$1" >/dev/null || exit 1
            ;;
        "#! hung-service")
            start_listener hang.out "$hang" || exit 1
            args+=(--service-url "http://127.0.0.1:$port")
            ;;
        "#! profile "*)
            set -- ${line#"#! profile "}
            cp "$fixtures/$1" "$data/userZB04_$(printf '%b' "$2").dat" || exit 1
            ;;
        "#! file "*)
            : > "$data/${line#"#! file "}"
            ;;
        "#! folder "*)
            mkdir -p "$data/${line#"#! folder "}"
            ;;
        "#! expect-exit "*)
            expect_exit=${line#"#! expect-exit "}
            ;;
        "#! expect-output "*)
            expect_output+=("${line#"#! expect-output "}")
            ;;
        "#! profile-holds "*)
            profile_holds+=("${line#"#! profile-holds "}")
            ;;
        "#! cameras "*)
            args+=(--virtual-camera "$(cd "$(dirname "$script")/cameras/${line#"#! cameras "}" && pwd)") || exit 1
            ;;
        "#! content "*)
            args+=(--content "$(dirname "$script")/${line#"#! content "}")
            ;;
        "#! args "*)
            # shellcheck disable=SC2206
            args+=(${line#"#! args "})
            ;;
        "#!"*)
            echo "$script: unknown directive: $line" >&2
            exit 1
            ;;
    esac
done < "$script"

"$app" --headless --script "$script" --data-dir "$data" --log "$work/app.log" "${args[@]}" >"$work/out.txt" 2>&1
rc=$?
cat "$work/out.txt"
status=0
if [ "$rc" -ne "$expect_exit" ]; then
    echo "driver exited $rc, expected $expect_exit" >&2
    status=1
fi
for text in "${expect_output[@]}"; do
    if ! grep -qF -- "$text" "$work/out.txt"; then
        echo "driver output lacks: $text" >&2
        status=1
    fi
done
for want in "${profile_holds[@]}"; do
    set -- $want
    read=$("${TAVROSK_TEST_MONO:-mono}" "$TAVROSK_TEST_PROFILE_PEER" read "$data/$1" 2>&1)
    if ! grep -qE "^ *\"$2\": $3,?\$" <<<"$read"; then
        echo "the profile peer reads $1 without \"$2\": $3:" >&2
        grep -E "\"$2\"" <<<"$read" >&2 || echo "$read" >&2
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo "--- app log (last 60 lines) ---" >&2
    tail -n 60 "$work/app.log" >&2
fi
exit $status
