#!/usr/bin/env bash
# failure-summary.sh STAGE LOG [TESTLOG]: what failed in a failed stage of scripts/test.sh, read
# from the stage's output LOG. For a stage that ran ctest, each failed test by name and how it
# ended (Failed, Timeout, ...), with the lines of its output that tell why (from ctest's TESTLOG,
# Testing/Temporary/LastTest.log): GoogleTest failures, QTest FAIL! with its location, a shell
# test's "FAILED: ..." with the end of the output it shows, sanitizer reports, waits that did not
# come; the end of its output when none of these is there. For other stages (builds, fuzzing),
# the lines that tell of errors, else the end of the stage's output.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: failure-summary.sh STAGE LOG [TESTLOG]" >&2; exit 2; }
stage=$1
log=$2
testlog=${3:-}

# why: the lines of a test's output (stdin) that tell why it failed, at most 80.
why() {
    awk '
        function keep(line) { if (kept < 80) print "    " line; kept++ }
        # A shell test: its failure, then the end of the output it shows after it.
        shell { tail[n++ % 30] = $0; next }
        /^--- its output:$/ { keep($0); shell = 1; next }
        /^FAILED: / { keep($0); next }
        /^\[  FAILED  \]/ { keep($0); context = 0; next }
        /^\[ +(RUN|OK) +\]/ { context = 0; next }
        # QTest: FAIL! up to its location.
        /^FAIL!  : / { keep($0); qtest = 1; next }
        qtest { keep($0); if ($0 ~ /^   Loc: /) qtest = 0; next }
        /: Failure$/ { keep($0); context = 8; next }
        /ERROR: (AddressSanitizer|LeakSanitizer|ThreadSanitizer|MemorySanitizer)|runtime error:/ {
            keep($0); context = 14; next
        }
        /did not come/ { keep($0); context = 2; next }
        context > 0 { keep($0); context--; next }
        END {
            for (i = (n > 30 ? n - 30 : 0); i < n; i++) keep(tail[i % 30])
            if (kept > 80) print "    ... (" kept - 80 " more lines)"
            exit kept == 0
        }'
}

# output NAME: the output of the test NAME in $testlog.
output() {
    awk -v name="$1" '
        $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); found = ($0 == name); next }
        found && /^Output:$/ { getline; inside = 1; next }
        inside && /^<end of output>$/ { exit }
        inside { print }' "$testlog"
}

failed_tests=$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" |
    sed -n -E 's/^[[:space:]]*[0-9]+ - (.*) \(([^()]*)\)$/\1|\2/p')
if [ -n "$failed_tests" ]; then
    while IFS='|' read -r name how; do
        echo "-- $name ($how):"
        if [ -z "$testlog" ] || [ ! -f "$testlog" ]; then
            echo "    (no test log to read its output from)"
            continue
        fi
        text=$(output "$name")
        if [ -z "$text" ]; then
            echo "    (no output)"
        elif ! why <<<"$text"; then
            tail -n 15 <<<"$text" | sed 's/^/    /'
        fi
    done <<<"$failed_tests"
    exit 0
fi

echo "-- $stage:"
# (a fuzz target's report is its lines "TARGET| ...")
grep -a -E -A4 'error:|Error [0-9]+|FAILED|ERROR: |runtime error:|^[A-Za-z0-9_]+\| |No tests were found|Unable to find' "$log" |
    tail -n 80 | sed 's/^/    /' | grep . || tail -n 20 "$log" | sed 's/^/    /'
