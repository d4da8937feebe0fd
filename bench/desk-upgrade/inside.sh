#!/usr/bin/env bash
# Inside the virtual controller: builds the package on the update server and runs the
# benchmark from a program folder of its own (the package store lives below the program).
set -euo pipefail
build=$1
prog=$(mktemp -d)
trap 'rm -rf "$prog"' EXIT
cp "$build/bench/desk-upgrade/bench_desk_upgrade" "$build/desk/app/libZLibWrap.so" "$prog/"

family=9.9 package=HalmBench9.9.0.0
src=$(mktemp -d)/$package
mkdir -p "$src/files" "$src/servoCSV" "$src/Halm_update_9.9.0.0/src"
for i in $(seq 1 20); do head -c $((10 << 20)) /dev/urandom >"$src/files/Servo_FOE_$i.bin"; done
for i in $(seq 1 4); do head -c $((20 << 20)) < <(yes "J$i,addr200a05,1234,gain,FALSE") >"$src/servoCSV/J$i.csv"; done
echo "[version]" >"$src/${package}upgrade.ini"
root="$VC_SCRATCH/updsrv/PraxaSuiteRelease/$family"
mkdir -p "$root"
(cd "$(dirname "$src")" && 7z a -tzip -mx=1 "$root/$package.zip" "$package" >/dev/null)
ls -l "$root/$package.zip" | awk '{printf "package archive: %.1f MiB\n", $5 / 1048576}'
cd "$prog"
./bench_desk_upgrade "$family" "$package" "$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')"
