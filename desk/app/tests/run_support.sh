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

# ended_by_ctrl_c: the run, sent Ctrl-C when it had printed $pressed_at lines, ends within 30 s
# with 130; its last line says it ended on Ctrl-C, and none after the Ctrl-C says that it or
# PraxaDesk stays up or that PraxaDesk ended.
ended_by_ctrl_c() {
    local status i after
    for ((i = 0; i < 300; i++)); do
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$run" 2>/dev/null && fail "the run did not end within 30 s of Ctrl-C"
    wait "$run"
    status=$?
    run=""
    [ "$status" -eq 130 ] || fail "the run ended with $status after Ctrl-C, not 130"
    # A terminal ends its lines with CR LF.
    after=$(tail -n "+$((pressed_at + 1))" "$out" | tr -d '\r')
    [ "$(tail -n 1 <<<"$after")" = "Ctrl-C: the run has ended, and the robot and PraxaDesk with it." ] ||
        fail "the run's last line does not say that it ended on Ctrl-C"
    grep -E "until Ctrl-C|PraxaDesk ended|where it stopped" <<<"$after" &&
        fail "after Ctrl-C the run said that it goes on"
    return 0
}

# ctrl_c_run: ends the run as Ctrl-C in its terminal would: SIGINT to its process group (the run is
# started in one of its own, as a terminal's foreground job); checks that it ends so.
ctrl_c_run() {
    pressed_at=$(wc -l <"$out")
    kill -INT -- "-$run"
    ended_by_ctrl_c
}
