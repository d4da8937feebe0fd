#!/usr/bin/env bash
# scripts/run.sh without a display, as the README's run command: it comes up, connects, runs a
# one-key upgrade of the newest package by itself and prints its end; afterwards every slave
# of the robot holds the package's firmware and SII image, the run restarts the cabinet and,
# connected again, the window shows the package's versions, and Ctrl-C ends the run and all in
# it while the program folder stays.
#
#   run_headless_test.sh BUILD SHOTS
#
# BUILD: the built tree the run takes; SHOTS: where pictures of the run at its start, middle
# and end and after the cabinet's restart are put (start.png, middle.png, end.png,
# restarted.png; look at them).
set -uo pipefail
build=$(readlink -f "$1")
shots=$2
repo=$(readlink -f "$(dirname "$0")/../../..")
material=$build/run-material/big
mkdir -p "$shots"
rm -f "$shots"/{start,middle,end,restarted}.png
work=$(mktemp -d "$build/run-test.XXXXXX")
out=$work/out.log
fail() {
    echo "FAILED: $*"
    echo "--- the run's output:"
    cat "$out"
    [ -n "${run:-}" ] && kill -TERM "$run" 2>/dev/null
    exit 1
}

# Started in the background, the run would ignore Ctrl-C (INT) as a background job does; in a
# terminal it is in the foreground.
PRAXA_RUN_BUILD=$build PRAXA_RUN_DIR=$work env --default-signal=INT -u DISPLAY bash "$repo/scripts/run.sh" >"$out" 2>&1 &
run=$!
started=$SECONDS
# seen TEXT...: the run printed a line holding one of the texts.
seen() {
    local patterns=() t
    for t in "$@"; do patterns+=(-e "$t"); done
    grep -qF "${patterns[@]}" "$out"
}
# await SECONDS TEXT...: until the run printed one of the texts; fails when it ends or prints its
# failure first.
await() {
    local limit=$(($1 + SECONDS))
    until seen "${@:2}"; do
        seen "run: one-key upgrade: failed" && fail "the upgrade failed"
        kill -0 "$run" 2>/dev/null || fail "the run ended before printing: $2"
        ((SECONDS > limit)) && fail "no '$2' within $1 s"
        sleep 0.5
    done
}
# picture NAME: the next screenshot the run writes, as SHOTS/NAME.png.
picture() {
    local since=$(date +%s.%N) i
    for ((i = 0; i < 100; i++)); do
        if [ -f "$work/screens/desk.png" ] && [ "$(stat -c %.9Y "$work/screens/desk.png")" \> "$since" ]; then
            cp "$work/screens/desk.png" "$shots/$1.png"
            return
        fi
        sleep 0.1
    done
    fail "no screenshot after $1"
}

await 120 "run: PraxaDesk is up"
await 240 "run: connected to "
await 240 "run: chose "
picture start
await 60 "run: one-key upgrade of "
# The servo row at work (in the language PraxaDesk runs in): the middle of the run.
await 600 "伺服固件升级中..." "Upgrading servo firmware..."
picture middle
await 600 "run: one-key upgrade: success"
picture end
echo "one-key upgrade done after $((SECONDS - started)) s"

# Every slave holds what the package brings for it: its firmware files, whole, and its SII
# image at the start of its EEPROM; no slave took a file the package has not for it.
pid=$(sed -n 's/.*nsenter -t \([0-9]*\) .*/\1/p' "$out" | head -n 1)
[ -n "$pid" ] || fail "the run did not name its controller"
# -r: the controller's root, which need not be the mount namespace's (a checkout in a chroot).
inside() { nsenter -t "$pid" -m -r -- "$@"; }
# what SLAVE: what the controller holds and how it came there.
what() {
    {
        echo "--- slave $1 holds:"
        inside ls -la "/tmp/.vc/ecsim/slave$1"
        echo "--- the files the slaves took:"
        inside cat /tmp/.vc/ecsim/files.log
        echo "--- the service's file writes:"
        inside grep -a -E "FoE|foe|name|init" /PraxaServer/PraxaServer.log | tail -n 60
        # Kept in the run's folder (the controller goes with the run).
        mkdir -p "$work/controller"
        inside tar -C / -c tmp/.vc/ecsim PraxaServer/PraxaServer.log | tar -C "$work/controller" -x
        echo "--- kept: $work/controller"
    } 2>&1
}
# missing SLAVE NAME: fails with what the controller holds instead, and why.
missing() {
    echo "--- reading it: $(cat "$work/err")"
    what "$1"
    fail "slave $1 has no $2"
}
# differs SLAVE FILE GOT: fails with where the two differ and how the slave took it.
differs() {
    echo "--- the package's $(stat -c %s "$2") bytes against the slave's $(stat -c %s "$3"); first differences:"
    cmp -l "$2" "$3" 2>&1 | head -n 5
    what "$1"
    fail "slave $1 holds a different ${2##*/}"
}
# The service waits for the simulated segment as on a busy machine (the run's sshd gave it that).
inside grep -aq "update waits scaled by 1.000000" /PraxaServer/PraxaServer.log ||
    fail "PraxaServer ran without the waits for a simulated segment (PRAXA_TEST_WAIT_SCALE=1 from the run's sshd)"
expected=()
for dir in "$material"/expect/slave*; do
    slave=${dir##*/slave}
    for f in "$dir"/*; do
        name=${f##*/}
        got=$work/got
        inside cat "/tmp/.vc/ecsim/slave$slave/$name" >"$got" 2>"$work/err" || missing "$slave" "$name"
        if [ "$name" = eeprom.bin ]; then
            cmp -s -n "$(stat -c %s "$f")" "$f" "$got" || fail "the EEPROM of slave $slave does not hold the package's image"
        else
            cmp -s "$f" "$got" || differs "$slave" "$f" "$got"
            expected+=("$slave $name")
        fi
    done
done
taken=$(inside cat /tmp/.vc/ecsim/files.log | awk '$5 == "complete" { print $1, $3 }' | sort)
[ "$taken" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "the slaves took other files: $taken"

# The restart the upgrade asks for: connected again, the window shows the package's versions.
await 300 "run: the versions shown are the package's" "run: the screenshot shows where it stopped"
seen "run: the versions shown are the package's" || fail "the restart: $(grep 'run: ' "$out" | tail -n 2 | head -n 1)"
picture restarted

# Ctrl-C: the run ends, and with it the controller; the program folder stays.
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
# The namespaces' first process dies with the run (the kernel ends it a moment later).
for ((i = 0; i < 100; i++)); do
    [ -e "/proc/$pid" ] || break
    sleep 0.1
done
[ -e "/proc/$pid" ] && fail "the controller's processes outlived the run by 10 s"
read -r family package _ <"$material/newest"
[ -f "$work/desk/upgradeFiles/$family/$package/${package}upgrade.ini" ] || fail "the program folder lost the downloaded package"
rm -rf "$work"
echo "passed"
