# Sourced by the tests of the run command: ctrl_c_run ends the run started in the background as
# $run (the caller's fail reports a failure) as Ctrl-C in its terminal would, and checks that it
# ends within 30 s with 130.
ctrl_c_run() {
    local status i
    kill -INT "$run"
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
