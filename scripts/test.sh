#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test (normal build, then the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer), then every fuzz target
# for a minute (scripts/fuzz.sh runs them longer on demand).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/sanitizers/env.sh
jobs=${PRAXA_JOBS:-$(nproc)}
bash scripts/build.sh normal
# Benchmarks are run on demand only; building them here keeps them from rotting.
cmake --build build -j "$jobs" --target praxa_benchmarks
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "$@"
bash scripts/build.sh asan
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" "$@"
bash scripts/fuzz.sh "${PRAXA_FUZZ_SECONDS:-60}"
