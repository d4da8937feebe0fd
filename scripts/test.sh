#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test (normal build, then the
# server and its tests again under AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
jobs=${PRAXA_JOBS:-$(nproc)}
bash scripts/build.sh normal
# Benchmarks are run on demand only; building them here keeps them from rotting.
cmake --build build -j "$jobs" --target praxa_benchmarks
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "$@"
bash scripts/build.sh asan
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" "$@"
