#!/usr/bin/env bash
# The summary of what failed that scripts/test.sh prints last (scripts/failure-summary.sh): a
# ctest run with one failing test of each kind the suite has (GoogleTest, QTest, a shell test, a
# sanitizer report, a time-out, one whose output holds none of these) and one that passes although
# its output looks like a failure; then a failed build and a failed fuzzing stage. Each failure is
# named with the lines that tell why; nothing of the passing test is shown.
set -uo pipefail
repo=$(readlink -f "$(dirname "$0")/../../..")
summary=$repo/scripts/failure-summary.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAILED: $*"
    [ -f "$tmp/summary" ] && { echo "--- the summary:"; cat "$tmp/summary"; }
    exit 1
}

mkdir -p "$tmp/project"
cd "$tmp/project" || fail "no $tmp/project"
# Each kind's output as its tool writes it.
cat >gtest.txt <<'OUT'
[==========] Running 2 tests from 1 test suite.
[ RUN      ] Peers.Fine
[       OK ] Peers.Fine (3 ms)
[ RUN      ] Peers.SlowReadersKeepNoNewcomerOut
/src/server/service/tests/peers_test.cpp:212: Failure
Expected: (answered) >= (12), actual: 8 vs 12
the desk was answered 8 of 30
[  FAILED  ] Peers.SlowReadersKeepNoNewcomerOut (61023 ms)
[==========] 2 tests from 1 test suite ran. (61026 ms total)
[  FAILED  ] 1 test, listed below:
[  FAILED  ] Peers.SlowReadersKeepNoNewcomerOut
OUT
cat >qtest.txt <<'OUT'
********* Start testing of tst_overlaykeys *********
PASS   : tst_overlaykeys::initTestCase()
FAIL!  : tst_overlaykeys::tabStaysInside() Compared values are not the same
   Actual   (focus->objectName()): "btnDisconnect"
   Expected (QString("btnOk"))   : "btnOk"
   Loc: [/src/desk/baseUI/tests/tst_overlaykeys.cpp(88)]
PASS   : tst_overlaykeys::cleanupTestCase()
Totals: 2 passed, 1 failed, 0 skipped, 0 blacklisted, 412ms
********* Finished testing of tst_overlaykeys *********
OUT
{
    echo "FAILED: scripts/run.sh ended with 0, not 1"
    echo "--- its output:"
    for i in $(seq 1 60); do echo "run line $i"; done
} >shell.txt
cat >asan.txt <<'OUT'
[ RUN      ] Fault.OverTurnRepair
=================================================================
==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 at pc 0x55 bp 0x7ff sp 0x7fe
READ of size 4 at 0x602000000010 thread T0
    #0 0x55 in ConnectionTable::release /src/server/service/connection_table.cpp:140
SUMMARY: AddressSanitizer: heap-use-after-free /src/server/service/connection_table.cpp:140 in ConnectionTable::release
OUT
for i in $(seq 1 40); do echo "quiet line $i"; done >quiet.txt
cat >CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(summary NONE)
enable_testing()
foreach(kind gtest qtest shell asan quiet)
  add_test(NAME ${kind}_kind COMMAND sh -c "cat ${CMAKE_CURRENT_SOURCE_DIR}/${kind}.txt; exit 1")
endforeach()
add_test(NAME slow_kind COMMAND sh -c "echo waiting for the controller; exec sleep 600")
set_tests_properties(slow_kind PROPERTIES TIMEOUT 2)
add_test(NAME passing_kind COMMAND sh -c "echo 'FAILED: only a word in a passing test'; exit 0")
CMAKE
cmake -S . -B build >/dev/null 2>&1 || fail "cmake could not configure the fixture project"
ctest --test-dir build -j 8 >"$tmp/stage.log" 2>&1 && fail "the fixture's tests passed"
bash "$summary" "sanitizer tests" "$tmp/stage.log" build/Testing/Temporary/LastTest.log >"$tmp/summary" 2>&1 ||
    fail "the summary ended with $?"

# section NAME: the summary's lines of the test NAME, its heading first.
section() { awk -v head="-- $1 (" 'index($0, head) == 1 { on = 1; print; next } /^-- / { on = 0 } on' "$tmp/summary"; }
# Each test: how it ended, and lines that must be under its heading.
while IFS='|' read -r name how lines; do
    text=$(section "$name")
    [ -n "$text" ] || fail "the summary does not name $name"
    [ "$(head -n 1 <<<"$text")" = "-- $name ($how):" ] || fail "$name is not said to have ended so: $how"
    IFS=';' read -r -a want <<<"$lines"
    for line in "${want[@]}"; do
        grep -qF -- "$line" <<<"$text" || fail "the lines of $name do not hold: $line"
    done
done <<'WANT'
gtest_kind|Failed|peers_test.cpp:212: Failure;actual: 8 vs 12;the desk was answered 8 of 30;[  FAILED  ] Peers.SlowReadersKeepNoNewcomerOut
qtest_kind|Failed|FAIL!  : tst_overlaykeys::tabStaysInside();"btnDisconnect";Loc: [/src/desk/baseUI/tests/tst_overlaykeys.cpp(88)]
shell_kind|Failed|FAILED: scripts/run.sh ended with 0, not 1;--- its output:;run line 60
asan_kind|Failed|ERROR: AddressSanitizer: heap-use-after-free;connection_table.cpp:140;SUMMARY: AddressSanitizer
slow_kind|Timeout|waiting for the controller
quiet_kind|Failed|quiet line 40;quiet line 26
WANT
# What does not tell why stays out: passed lines, the start of a long shell output, the passing test.
grep -qF "[       OK ] Peers.Fine" "$tmp/summary" && fail "the summary shows a passed GoogleTest case"
grep -qF "PASS   :" "$tmp/summary" && fail "the summary shows a passed QTest function"
grep -qxF "    run line 1" "$tmp/summary" && fail "the summary shows all of a long shell output"
grep -qF "quiet line 25" "$tmp/summary" && fail "the summary shows more than the end of an output without a failure line"
grep -qF "passing_kind" "$tmp/summary" && fail "the summary names a test that passed"
grep -qF "only a word in a passing test" "$tmp/summary" && fail "the summary shows the output of a test that passed"

# Stages that are not tests: a build's error, and a fuzz target's report as scripts/fuzz.sh prints it.
cat >"$tmp/build.log" <<'OUT'
[12/340] Building CXX object server/service/CMakeFiles/praxa_service.dir/http_server.cpp.o
FAILED: server/service/CMakeFiles/praxa_service.dir/file_sync.cpp.o
/src/server/service/file_sync.cpp:88:5: error: 'openRunable' was not declared in this scope
   88 |     openRunable(path);
ninja: build stopped: subcommand failed.
OUT
for i in $(seq 1 30); do echo "[$i/340] Building CXX object desk/x$i.cpp.o"; done >>"$tmp/build.log"
cat >"$tmp/fuzz.log" <<'OUT'
server_request: 1000 inputs in 60 s, no failure
http_head: FAILED (exit 1) after 5123 inputs; see build-fuzz/logs/http_head.log and build-fuzz/crashes/http_head/
http_head| ==77==ERROR: AddressSanitizer: stack-buffer-overflow on address 0x7ffc
http_head|     #0 0x5 in parseHead /src/server/service/http_head.cpp:51
http_head| input crash-da39a3ee: R0VUIC8gSFRUUC8xLjENCg==
OUT
for kind in build fuzz; do
    bash "$summary" "$kind stage" "$tmp/$kind.log" "" >"$tmp/summary" 2>&1 || fail "the summary of the $kind stage ended with $?"
    [ "$(head -n 1 "$tmp/summary")" = "-- $kind stage:" ] || fail "the summary does not name the $kind stage"
done
bash "$summary" "sanitizer build" "$tmp/build.log" "" >"$tmp/summary"
grep -qF "error: 'openRunable' was not declared" "$tmp/summary" || fail "the build's error is not shown"
grep -qF "[30/340]" "$tmp/summary" && fail "the build's summary shows lines that are no error"
bash "$summary" fuzzing "$tmp/fuzz.log" "" >"$tmp/summary"
for line in "http_head: FAILED (exit 1)" "parseHead /src/server/service/http_head.cpp:51" "input crash-da39a3ee"; do
    grep -qF "$line" "$tmp/summary" || fail "the fuzzing summary does not hold: $line"
done
grep -qF "no failure" "$tmp/summary" && fail "the fuzzing summary shows a target that did not fail"
echo "the summary names each failure with why"
