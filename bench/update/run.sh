#!/usr/bin/env bash
# A whole one-key run of the big cabinet (nine simulated slaves on a veth pair, firmware of 256 KiB
# to 1 MiB, 2 KiB SII images) with the production waits, set against the EtherCAT traffic it
# needs: the time per FoE data packet and per frame are measured first by bench/ethercat.
# Exit status 1 on a wrong result, 3 when the target is missed.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target ethercat_bench update_bench >/dev/null

# Only its figures are taken here; its own targets are its own.
master=$(build/bench/ethercat/ethercat_bench 2>/dev/null) || true
echo "$master" | grep -E "round trip \(median\)|time per FoE data packet \("
packet_us=$(echo "$master" | sed -n 's/^time per FoE data packet ([^)]*): *\([0-9.]*\) us$/\1/p')
[ -n "$packet_us" ] || { echo "no figures from bench/ethercat"; exit 1; }
frame_us=$(echo "$master" | sed -n 's/^single frame round trip (median): *\([0-9.]*\) us$/\1/p')
[ -n "$frame_us" ] || { echo "no figures from bench/ethercat"; exit 1; }

# The service gets the bus floors of a simulated segment (the waits stay the production ones): the
# frames pass this machine's network stack, which a busy machine may hold back beyond a real
# segment's time-outs; what that lateness did is said in the service log.
exec env PRAXA_TEST_WAIT_SCALE=1 tools/vcontroller/vc-run --build build --with tcpdump --with eth2 --with "ctrlsim=--data-port 30005" \
    --with ecsim=big --with ecsim-rt -- build/bench/update/update_bench "$frame_us" "$packet_us"
