#!/usr/bin/env bash
# Inside a virtual controller with the service package's controller files (vc-run --fixture):
# the log partition script as PraxaServer's partition routes run it, and the kernel package.
set -uo pipefail
failed=0
expect() {
    local what=$1 want=$2 got=$3
    if [ "$got" != "$want" ]; then
        echo "FAILED: $what: want '$want', got '$got'"
        failed=1
    fi
}
route() { curl -s -m 10 "$@"; }

expect "partition, nobody in it" '{"result":"idle"}' "$(route http://127.0.0.1:22002/update/checkPartitionOccupancy)"
# A logger with a file open below /velmo/log, and one working in a folder there.
mkdir -p /velmo/log/control
(exec 3>>/velmo/log/control/run.log; exec sleep 300) &
writer=$!
(cd /velmo/log/control && exec sleep 300) &
worker=$!
sleep 0.3
# Busy, naming both holders.
occupancy=$(route http://127.0.0.1:22002/update/checkPartitionOccupancy)
expect "partition, a file open" '{"result":"busy",' "${occupancy:0:17}"
expect "partition holders" "$(printf '%s\n' "$writer" "$worker" | sort -n)" \
    "$(grep -o '"pid":[0-9]*' <<<"$occupancy" | cut -d: -f2 | sort -n)"
expect "kill all" '{"result":"success"}' "$(route -X POST -d '{}' http://127.0.0.1:22002/update/killAllProcess)"
kill -0 "$writer" 2>/dev/null && { echo "FAILED: the writer outlived killAll"; failed=1; }
kill -0 "$worker" 2>/dev/null && { echo "FAILED: the worker outlived killAll"; failed=1; }
expect "partition afterwards" '{"result":"idle"}' "$(route http://127.0.0.1:22002/update/checkPartitionOccupancy)"
/PraxaServer/control/operatePO.sh format >/dev/null 2>&1
expect "a bad call" 2 "$?"

# The kernel package unpacks as the kernel route unpacks it and its run.sh leaves its marks.
mkdir -p /tmp/k && tar -zxf "$1" -C /tmp/k --strip-components=1 && sh /tmp/k/run.sh
expect "kernel marker" 0804 "$(cat /PraxaServer/kernel0804.done 2>/dev/null)"
expect "next kernel" "kernel 0804" "$(cat /PraxaServer/boot/kernel.next 2>/dev/null)"
[ "$failed" -eq 0 ] && echo passed
exit "$failed"
