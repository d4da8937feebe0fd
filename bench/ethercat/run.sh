#!/usr/bin/env bash
# Builds and runs the EtherCAT master benchmark over a veth pair in a private network
# namespace (as root). Exit status 3 when the master's overhead target is not met.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target ethercat_bench >/dev/null
exec build/bench/ethercat/ethercat_bench 2>/dev/null
