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

# A run started with RUN_TEST_MARK=$RUN_MARK in its environment hands it to every process it
# starts, whatever it does with marks of its own.
RUN_MARK="run-test-$$-$RANDOM"
ended_line="Ctrl-C: the run has ended, and the robot and PraxaDesk with it."

# left_of_run: the processes of the run with the mark but the run ($run) itself, and the run
# command under it when $run is the terminal's program (script); "PID (NAME)" each.
left_of_run() {
    local f p stat fields parent_is_terminal=""
    [ "$(cat "/proc/$run/comm" 2>/dev/null)" = script ] && parent_is_terminal=1
    for f in $(grep -lsxzF "RUN_TEST_MARK=$RUN_MARK" /proc/[0-9]*/environ); do
        p=${f#/proc/}
        p=${p%/environ}
        read -r stat 2>/dev/null <"/proc/$p/stat" || continue
        read -r -a fields <<<"${stat##*) }"
        [ "$p" = "$run" ] || { [ -n "$parent_is_terminal" ] && [ "${fields[1]}" = "$run" ]; } && continue
        [ "${fields[0]}" = Z ] && continue
        stat=${stat#*(}
        echo "$p (${stat%%)*})"
    done
}

# ended_by_ctrl_c: the run, sent Ctrl-C when it had printed $pressed_at lines, ends within 30 s
# with 130; its last line says it ended on Ctrl-C, none of its processes is left when it says so,
# and none after the Ctrl-C says that it or PraxaDesk stays up or that PraxaDesk ended.
ended_by_ctrl_c() {
    local status i after left="" looked=""
    for ((i = 0; i < 600; i++)); do
        # Looked at as soon as the line is there (or the run gone).
        if [ -z "$looked" ] && { ! kill -0 "$run" 2>/dev/null || [ "$(tail -n 1 "$out" | tr -d '\r')" = "$ended_line" ]; }; then
            looked=1
            left=$(left_of_run | paste -sd ' ')
        fi
        kill -0 "$run" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$run" 2>/dev/null && fail "the run did not end within 30 s of Ctrl-C"
    [ -z "$left" ] || fail "processes of the run were left when it ended: $left"
    wait "$run"
    status=$?
    run=""
    [ "$status" -eq 130 ] || fail "the run ended with $status after Ctrl-C, not 130"
    # A terminal ends its lines with CR LF.
    after=$(tail -n "+$((pressed_at + 1))" "$out" | tr -d '\r')
    [ "$(tail -n 1 <<<"$after")" = "$ended_line" ] ||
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
