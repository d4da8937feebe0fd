#!/usr/bin/env bash
# Runs the controller communication benchmark inside a virtual controller with the
# control-service simulator: VelmoProtocol calls against a plain libcurl loop, three runs.
# Exit status 1 when a run misses the target or a call fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target bench_desk_comm >/dev/null
exec tools/vcontroller/vc-run --no-server --with ctrlsim -- build/bench/desk-comm/bench_desk_comm
