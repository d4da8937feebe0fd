#!/usr/bin/env bash
# Builds and runs the EtherCAT master benchmark over a veth pair in a private network
# namespace (as root). Exit status 1 when a write fails or leaves wrong bytes, 3 when a target
# is missed.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target ethercat_bench >/dev/null
exec build/bench/ethercat/ethercat_bench 2>/dev/null
