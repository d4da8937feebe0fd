#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), runs every test there, builds the benchmarks without
# running them, then runs every fuzz target for a minute (scripts/fuzz.sh runs them longer on
# demand). A failing stage does not stop the later ones; the script fails at the end, after what
# failed with why (scripts/failure-summary.sh). Each stage's time is printed. Arguments go to
# ctest (say -R NAME). It needs root (sudo or su), and says so before it does anything.
# Settings: PRAXA_JOBS (build jobs, default the processors), PRAXA_TEST_JOBS (tests at a time,
# default 4 more), PRAXA_ETHERCAT_TESTS (tests on a simulated EtherCAT segment at a time, default
# one per four processors), PRAXA_FUZZ_SECONDS (each fuzz target's time, default 60).
set -euo pipefail
command=("$0" "$@")
[[ $0 == */* ]] || command[0]=./$0
# Most tests run in virtual controllers, which need root: said before anything is installed or built.
source "$(dirname "$0")/needs-root.sh"
needs_root scripts/test.sh "the virtual controllers of the tests: namespaces and mounts" \
    PRAXA_JOBS PRAXA_TEST_JOBS PRAXA_ETHERCAT_TESTS PRAXA_FUZZ_SECONDS
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/sanitizers/env.sh
jobs=${PRAXA_JOBS:-$(nproc)}
# Most tests wait on timers, peers and simulated devices rather than compute: a few more at a time
# than there are processors.
test_jobs=${PRAXA_TEST_JOBS:-$((jobs + 4))}
failed=()
failed_logs=()
# Each stage's output is kept (stage-N.log in $resources) for the summary of what failed.
resources=$(mktemp -d)
trap 'rm -rf "$resources"' EXIT
stages=0
stage() {
    local name=$1
    shift
    local start=$SECONDS rc=0 log=$resources/stage-$((stages++)).log
    "$@" 2>&1 | tee "$log" || rc=${PIPESTATUS[0]}
    if [ "$rc" -ne 0 ]; then
        failed+=("$name")
        failed_logs+=("$log")
    fi
    echo "== $name: $((SECONDS - start)) s (${SECONDS} s in all)"
}
stage "sanitizer build" bash scripts/build.sh asan
# Benchmarks are run on demand only; building them here keeps them from rotting.
stage "benchmarks build" cmake --build build-asan -j "$jobs" --target praxa_benchmarks
# Tests on a simulated EtherCAT segment run its slaves and the service's update thread at
# real-time priority, the update thread busy for a whole transfer: one at a time per four
# processors keeps them from taking each other's time slots. They are the longest chain of the
# stage (about half an hour one after the other beside 16 CPU hogs).
segments=${PRAXA_ETHERCAT_TESTS:-$(( $(nproc) / 4 ))}
[ "$segments" -ge 1 ] || segments=1
printf '{"version": {"major": 1, "minor": 0}, "local": [{"ethercat": [{"id": "0", "slots": %d}]}]}\n' \
    "$segments" >"$resources/ethercat.json"
# A fresh tree runs the longest tests first (the segment's chain before all, so that its one slot
# is never idle), as ctest does with the times of earlier runs: scripts/test-costs.txt holds
# those of a run on two processors (name, runs, seconds; the segment's tests 10000 more).
costs=build-asan/Testing/Temporary/CTestCostData.txt
[ -f "$costs" ] || { mkdir -p "${costs%/*}" && cp scripts/test-costs.txt "$costs"; }
stage "sanitizer tests" ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$test_jobs" \
    --resource-spec-file "$resources/ethercat.json" "$@"
stage "fuzzing" bash scripts/fuzz.sh "${PRAXA_FUZZ_SECONDS:-60}"
cpu_max=$(cat /sys/fs/cgroup/cpu.max 2>/dev/null || echo "no cgroup limit")
echo "== machine: $(nproc) processors ($(grep -c ^processor /proc/cpuinfo) online, cgroup cpu.max: $cpu_max), $test_jobs test jobs, $segments EtherCAT-segment tests at a time"
if [ ${#failed[@]} -gt 0 ]; then
    # What failed again, last, with why: a long output is easily cut where it is read.
    echo "== what failed:"
    for i in "${!failed[@]}"; do
        bash scripts/failure-summary.sh "${failed[$i]}" "${failed_logs[$i]}" build-asan/Testing/Temporary/LastTest.log
    done
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all stages passed"
