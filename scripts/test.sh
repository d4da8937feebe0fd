#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test (normal build, then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer), then every fuzz target
# for a minute (scripts/fuzz.sh runs them longer on demand). A failing stage does not stop the
# later ones; the script fails at the end. Each stage's time is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/sanitizers/env.sh
jobs=${PRAXA_JOBS:-$(nproc)}
failed=()
stage() {
    local name=$1
    shift
    local start=$SECONDS
    "$@" || failed+=("$name")
    echo "== $name: $((SECONDS - start)) s (${SECONDS} s in all)"
}
stage "normal build" bash scripts/build.sh normal
# Benchmarks are run on demand only; building them here keeps them from rotting.
stage "benchmarks build" cmake --build build -j "$jobs" --target praxa_benchmarks
# Tests on a simulated EtherCAT segment run its slaves and the service's update thread at
# real-time priority; a few at a time keep them from taking each other's time slots (one at a
# time under the sanitizers, whose programs are several times slower).
resources=$(mktemp -d)
trap 'rm -rf "$resources"' EXIT
for slots in 1 2; do
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"ethercat": [{"id": "0", "slots": %d}]}]}\n' \
        "$slots" >"$resources/ethercat-$slots.json"
done
stage "normal tests" ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" \
    --resource-spec-file "$resources/ethercat-2.json" "$@"
stage "sanitizer build" bash scripts/build.sh asan
stage "sanitizer tests" ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" \
    --resource-spec-file "$resources/ethercat-1.json" "$@"
stage "fuzzing" bash scripts/fuzz.sh "${PRAXA_FUZZ_SECONDS:-60}"
cpu_max=$(cat /sys/fs/cgroup/cpu.max 2>/dev/null || echo "no cgroup limit")
echo "== machine: $(nproc) processors ($(grep -c ^processor /proc/cpuinfo) online, cgroup cpu.max: $cpu_max), $jobs test jobs"
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all stages passed"
