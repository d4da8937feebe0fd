# Sourced by the tests of the run command, which start the run in the background as $run with
# its output in $out, and report a failure with their own fail.

# seen TEXT: the run printed TEXT.
seen() { grep -qF -- "$1" "$out"; }

# await SECONDS TEXT: until the run printed TEXT; fails when it ends first.
await() {
    local limit=$(($1 + SECONDS))
    until seen "$2"; do
        kill -0 "$run" 2>/dev/null || fail "the run ended before printing: $2"
        ((SECONDS > limit)) && fail "no '$2' within $1 s"
        sleep 0.2
    done
}

# ended_by_ctrl_c: the run, sent Ctrl-C, ends within 30 s with 130.
ended_by_ctrl_c() {
    local status i
    for ((i = 0; i < 300; i++)); do
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$run" 2>/dev/null && fail "the run did not end within 30 s of Ctrl-C"
    wait "$run"
    status=$?
    run=""
    [ "$status" -eq 130 ] || fail "the run ended with $status after Ctrl-C, not 130"
}

# ctrl_c_run: ends the run as Ctrl-C in its terminal would, and checks that it ends so.
ctrl_c_run() {
    kill -INT "$run"
    ended_by_ctrl_c
}
