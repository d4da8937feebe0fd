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
stage "normal tests" ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "$@"
stage "sanitizer build" bash scripts/build.sh asan
stage "sanitizer tests" ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" "$@"
stage "fuzzing" bash scripts/fuzz.sh "${PRAXA_FUZZ_SECONDS:-60}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all stages passed"
