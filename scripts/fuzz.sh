#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets of fuzz/ with clang into build-fuzz/
# and runs each one for SECONDS (default 3600) inside a virtual controller, starting from its
# seeds (fuzz/TARGET/seeds) and what earlier runs found (build-fuzz/corpus/TARGET). All targets
# run at the same time (they share the processors; each gets its SECONDS). A crash, a sanitizer
# report, an input that runs too long or takes too much memory ends that target; the input is
# kept in build-fuzz/crashes/TARGET/ and the script exits 1. Put such an input into
# fuzz/TARGET/regressions/ once the fault is mended: the normal test runs replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
[ $# -gt 0 ] && shift
jobs=${PRAXA_JOBS:-$(nproc)}
bash scripts/deps.sh
source scripts/sanitizers/env.sh
# Suppressions match function names: a report without symbols would count every leak inside Qt.
command -v llvm-symbolizer >/dev/null || { echo "fuzz.sh: llvm-symbolizer is missing (Debian package llvm)" >&2; exit 1; }
# Leaks are reported per input; whole allocation stacks (Qt has no frame pointers), so that the
# suppressions of leaks inside Qt find their frames.
export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=1:fast_unwind_on_malloc=0

gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
[ -f build-fuzz/CMakeCache.txt ] && gen=()
CC=clang CXX=clang++ cmake -S . -B build-fuzz "${gen[@]}" -DPRAXA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" --target praxa_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for list in fuzz/*/CMakeLists.txt; do
        targets+=("$(basename "$(dirname "$list")")")
    done
fi

run_target() {
    local name=$1
    local program=build-fuzz/fuzz/$name/fuzz_$name
    local log=build-fuzz/logs/$name.log
    mkdir -p "build-fuzz/corpus/$name" "build-fuzz/crashes/$name" build-fuzz/logs
    if [ ! -x "$program" ]; then
        echo "$name: no program $program" | tee "$log"
        return 1
    fi
    local rc=0
    tools/vcontroller/vc-run --build build-fuzz --no-server -- "$program" \
        -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/crashes/$name/" \
        "build-fuzz/corpus/$name" "fuzz/$name/seeds" >"$log" 2>&1 || rc=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    if [ "$rc" -eq 0 ]; then
        echo "$name: ${runs:-?} inputs in ${seconds} s, no failure"
    else
        echo "$name: FAILED (exit $rc) after ${runs:-?} inputs; see $log and build-fuzz/crashes/$name/"
        # The report itself, for runs whose folders do not outlive them (CI on a fresh machine).
        grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED|RELOAD)' "$log" | tail -n 80 | sed "s/^/$name| /"
        for input in "build-fuzz/crashes/$name"/*; do
            [ -f "$input" ] && echo "$name| input $(basename "$input"): $(base64 -w0 "$input" | head -c 4000)"
        done
    fi
    return "$rc"
}

failed=0
pids=()
names=()
for name in "${targets[@]}"; do
    run_target "$name" &
    pids+=($!)
    names+=("$name")
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
done
exit "$failed"
