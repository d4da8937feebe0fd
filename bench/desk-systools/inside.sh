#!/usr/bin/env bash
# Inside the virtual controller: lays out the project on the controller and runs the benchmark
# from a program folder of its own (the backup's work folder lives below the program).
set -euo pipefail
build=$1
prog=$(mktemp -d)
trap 'rm -rf "$prog"' EXIT
cp "$build/bench/desk-systools/bench_desk_systools" "$prog/"
mkdir -p "$prog/tool/fileBackup"

project=/velmo/userdata/project/project/bench
mkdir -p "$project/logs"
for i in $(seq 1 10); do head -c $((10 << 20)) /dev/urandom >"$project/drive_$i.bin"; done
for i in $(seq 1 10); do head -c $((10 << 20)) < <(yes "J$i,addr200a05,1234,gain,FALSE,$i") >"$project/table_$i.csv"; done
echo skipped >"$project/logs/run.log"
du -sm /velmo/userdata/project | awk '{printf "project folder: %d MiB\n", $1}'
cd "$prog"
QT_QPA_PLATFORM=offscreen ./bench_desk_systools "$(cat "$VC_SCRATCH/sshd/host_key.sha256")" "$VC_SCRATCH/sshd/host_key.pub"
