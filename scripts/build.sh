#!/usr/bin/env bash
# build.sh [normal|asan]: configures and builds into build/ (normal) or build-asan/ (everything with
# AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
jobs=${PRAXA_JOBS:-$(nproc)}
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
case "$kind" in
  normal) dir=build; opts=() ;;
  asan)   dir=build-asan; opts=(-DPRAXA_SANITIZE=ON -DPRAXA_BUILD_DESK=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: $0 [normal|asan]" >&2; exit 2 ;;
esac
# Configure every time: area folders are picked up when they appear.
[ -f "$dir/CMakeCache.txt" ] && gen=()
cmake -S . -B "$dir" "${gen[@]}" "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
