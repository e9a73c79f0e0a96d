# Shell helpers of the load benchmarks (sourced): wrk's figures and the rounds' medians.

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
