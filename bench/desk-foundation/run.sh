#!/usr/bin/env bash
# Runs the PraxaDesk foundation benchmark: MD5 against md5sum, password packing against
# zip -P, and the logger under 8 producer threads. Needs about 1 GiB free below WORK (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target bench_desk_foundation >/dev/null
exec build/bench/desk-foundation/bench_desk_foundation "${1:-/tmp}"
