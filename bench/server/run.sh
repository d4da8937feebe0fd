#!/usr/bin/env bash
# Throughput of PraxaServer's GET /protocol/version and GET /tool/status against a minimal
# libevent server built here, both measured with wrk in the same virtual controller run, and
# PraxaServer's resident memory before and after 200,000 requests.
# Each route is measured in ROUNDS alternating rounds; the median of the per-round ratios counts.
# usage: bench/server/run.sh [SECONDS_PER_RUN [ROUNDS]]   (default 2 and 5; not part of CI)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
seconds=${1:-2}
rounds=${2:-5}

if [ -z "${VC_SCRATCH:-}" ]; then
    cd "$repo"
    bash scripts/deps.sh
    bash scripts/build.sh normal >/dev/null
    cmake --build build --target bench_minimal_evhttp >/dev/null
    mkdir -p bench/out
    cp build/bench/server/bench_minimal_evhttp bench/out/minimal_evhttp
    rm -f bench/out/server-verdict bench/out/server-errors
    tools/vcontroller/vc-run --build build -- bash "$here/run.sh" "$seconds" "$rounds"
    [ "$(cat bench/out/server-verdict 2>/dev/null)" = met ]
    exit
fi

# Inside the virtual controller from here on.
# The service's HTTP thread runs SCHED_FIFO 10; the reference gets the same.
chrt -f 10 "$repo/bench/out/minimal_evhttp" 22003 &
vc_wait() { for _ in $(seq 500); do "$@" && return 0; sleep 0.01; done; return 1; }
vc_wait curl -sf -o /dev/null http://127.0.0.1:22003/tool/status
pid=$(vc-ctl status server | cut -d' ' -f2)
rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }

served=0
errors="$repo/bench/out/server-errors"
# run_wrk PORT PATH: prints requests per second; counts PraxaServer's requests. Error replies or
# socket errors are a wrong result: noted in $errors.
run_wrk() {
    local out
    out=$(wrk -t2 -c16 -d"${seconds}s" "http://127.0.0.1:$1$2")
    if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
        echo "port $1 $2: $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ')" >>"$errors"
    fi
    if [ "$1" = 22002 ]; then
        served=$((served + $(awk '/requests in/ {print $1}' <<<"$out")))
    fi
    awk '/^Requests\/sec/ {print $2}' <<<"$out"
}

# Both servers must give the service's answers before their speed counts.
for port in 22002 22003; do
    [ "$(curl -sf http://127.0.0.1:$port/tool/status)" = '{"status":"idle"}' ] ||
        echo "port $port /tool/status: wrong answer" >>"$errors"
    curl -sf http://127.0.0.1:$port/protocol/version | grep -q '"toolVersion"' ||
        echo "port $port /protocol/version: wrong answer" >>"$errors"
done

# Warm up both, then measure the service's memory from here.
wrk -t1 -c4 -d1s http://127.0.0.1:22002/tool/status >/dev/null
wrk -t1 -c4 -d1s http://127.0.0.1:22003/tool/status >/dev/null
rss_before=$(rss)

median() { awk NF | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

status=0
printf '%-20s %14s %14s %13s\n' route "PraxaServer/s" "minimal/s" "median ratio"
for path in /protocol/version /tool/status; do
    ours_all="" theirs_all="" ratios=""
    for ((round = 0; round < rounds; round++)); do
        ours=$(run_wrk 22002 "$path")
        theirs=$(run_wrk 22003 "$path")
        ours_all+="$ours"$'\n'
        theirs_all+="$theirs"$'\n'
        ratios+=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.3f", a / b}')$'\n'
        [ -n "${BENCH_VERBOSE:-}" ] && echo "  round $round $path: $ours vs $theirs" >&2
    done
    ratio=$(median <<<"$ratios")
    printf '%-20s %14.0f %14.0f %13.2f\n' "$path" "$(median <<<"$ours_all")" "$(median <<<"$theirs_all")" "$ratio"
    awk -v r="$ratio" 'BEGIN {exit !(r >= 0.8)}' || status=1
done
while [ "$served" -lt 200000 ]; do
    run_wrk 22002 /tool/status >/dev/null
done
rss_after=$(rss)
growth=$((rss_after - rss_before))
echo "PraxaServer resident memory: ${rss_before} KiB before, ${rss_after} KiB after $served requests (+${growth} KiB)"
[ "$growth" -lt 1024 ] || status=1
if [ -s "$errors" ]; then
    echo "WRONG RESULTS:"
    cat "$errors"
    status=1
fi
if [ "$status" -eq 0 ]; then
    echo "targets met: median ratio >= 0.80 on both routes, memory growth < 1 MiB"
    echo met >"$repo/bench/out/server-verdict"
else
    echo "TARGET MISSED OR WRONG RESULT"
fi
