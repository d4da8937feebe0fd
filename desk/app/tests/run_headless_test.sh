#!/usr/bin/env bash
# scripts/run.sh without a display, as the README's run command, from a checkout below /var
# (where the virtual controller overlays the host's folders): it comes up (a second start of it
# stops and names it), connects, runs a one-key upgrade of the newest package by itself and
# prints its end; afterwards every slave of the robot holds the package's firmware and SII
# image, the run restarts the cabinet and, connected again, the controller reports the
# package's versions, which the window shows. The program folder and the screenshots are the host's; PraxaDesk runs in the host's
# mount and PID namespaces and the controller's network namespace, and a zone the controller
# sets does not reach it; a restart of PraxaDesk from its About page keeps the robot and the
# screenshots; Ctrl-C ends the run and all in it while the program folder stays.
#
#   run_headless_test.sh BUILD SHOTS
#
# BUILD: the built tree the run takes; SHOTS: where pictures of the run at its start, middle and
# end, after the cabinet's restart and after PraxaDesk's restart are put (start.png, middle.png,
# end.png, restarted.png, desk-restarted.png; look at them).
set -uo pipefail
build=$(readlink -f "$1")
shots=$2
repo=$(readlink -f "$(dirname "$0")/../../..")
source "$(dirname "$0")/run_support.sh"
material=$build/run-material/big
mkdir -p "$shots"
rm -f "$shots"/{start,middle,end,restarted,desk-restarted}.png
# The checkout's run command and virtual controller, and the run's folder, below /var.
checkout=$(mktemp -d /var/tmp/praxa-run-test.XXXXXX)
cp -a "$repo/scripts" "$repo/tools" "$checkout/"
work=$checkout/run
mkdir -p "$work"
out=$checkout/out.log
fail() {
    echo "FAILED: $*"
    echo "--- the run's output:"
    cat "$out"
    echo "--- the run's folder is kept: $work"
    [ -n "${run:-}" ] && kill -TERM "$run" 2>/dev/null
    exit 1
}

# Started in the background, the run would ignore Ctrl-C (INT) as a background job does; in a
# terminal it is in the foreground, in a process group of its own that Ctrl-C reaches.
PRAXA_RUN_BUILD=$build PRAXA_RUN_DIR=$work RUN_TEST_MARK=$RUN_MARK setsid env --default-signal=INT -u DISPLAY bash "$checkout/scripts/run.sh" >"$out" 2>&1 &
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
        seen "run: the screenshot shows where it stopped" && fail "the run stopped"
        kill -0 "$run" 2>/dev/null || fail "the run ended before printing: $2"
        ((SECONDS > limit)) && fail "no '$2' within $1 s"
        sleep 0.5
    done
}
# picture NAME: the next screenshot the run writes, as SHOTS/NAME.png. One comes every 3 s, but
# taking it can wait long for the processors while the slaves are flashed on a busy machine.
picture() {
    local since=$(date +%s.%N) i
    for ((i = 0; i < 1200; i++)); do
        if [ -f "$work/screens/desk.png" ] && [ "$(stat -c %.9Y "$work/screens/desk.png")" \> "$since" ]; then
            cp "$work/screens/desk.png" "$shots/$1.png"
            return
        fi
        sleep 0.1
    done
    fail "no screenshot within 120 s for $1"
}
logs="$work/desk/Log-VELMO Maintenance tool"
# desk_log: the newest log of PraxaDesk, as the host sees it.
desk_log() { ls -1 "$logs"/*-dbg.log 2>/dev/null | tail -n 1; }

await 120 "run: PraxaDesk is up"
# The program folder is the host's: PraxaDesk's log is there.
[ -n "$(desk_log)" ] || fail "PraxaDesk's log is not in the host's $logs"
# A second start of this robot's run stops at once, names the first and leaves it be.
second_log=$checkout/second.log
PRAXA_RUN_BUILD=$build PRAXA_RUN_DIR=$work timeout 120 env -u DISPLAY bash "$checkout/scripts/run.sh" >"$second_log" 2>&1
status=$?
[ "$status" -eq 1 ] && grep -qF "a run of this robot is already up (process $run)" "$second_log" &&
    grep -qF "kill $run" "$second_log" || fail "a second run ended with $status: $(cat "$second_log")"
kill -0 "$run" 2>/dev/null || fail "the run ended when a second one was started"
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

# The restart the upgrade asks for: connected again, the controller reports the package's versions.
await 300 "run: the controller reports the package's versions" "run: the screenshot shows where it stopped"
seen "run: the controller reports the package's versions" || fail "the restart: $(grep 'run: ' "$out" | tail -n 2 | head -n 1)"
picture restarted

# PraxaDesk runs as the engineer's computer: the zone the controller sets (as its clock sync
# does) stays the controller's.
host_zone=$(readlink /etc/localtime)
zone=/usr/share/zoneinfo/Asia/Shanghai
[ "$host_zone" = "$zone" ] && zone=/usr/share/zoneinfo/America/Caracas
inside ln -sfn "$zone" /etc/localtime
[ "$(inside readlink /etc/localtime)" = "$zone" ] || fail "the controller's zone did not change"
# desk_pid: PraxaDesk of the run's program folder, known by its file (the path of a process in
# another mount namespace can carry a prefix when this runs in a chroot).
desk_pid() {
    local exe p
    for exe in /proc/[0-9]*/exe; do
        [[ $exe -ef $work/desk/PraxaDesk ]] || continue
        p=${exe#/proc/}
        echo "${p%/exe}"
        return 0
    done
    return 1
}
first=$(desk_pid) || fail "no PraxaDesk of $work/desk runs"
[ "$(nsenter -t "$first" -m readlink /etc/localtime)" = "$host_zone" ] || fail "PraxaDesk sees the controller's zone"
# It runs as this computer: its files and processes are ours, only its network is the controller's.
# namespaces PID: the mount, PID and network namespaces of PID.
namespaces() { readlink "/proc/$1/ns/mnt" "/proc/$1/ns/pid" "/proc/$1/ns/net" | paste -sd ' '; }
ours="$(readlink /proc/self/ns/mnt) $(readlink /proc/self/ns/pid) $(readlink "/proc/$pid/ns/net")"
[ "$(namespaces "$first")" = "$ours" ] || fail "PraxaDesk runs in $(namespaces "$first"), not in $ours"
# log_age TEXT: seconds between now and the time of the newest log line holding TEXT, read in
# the host's zone.
log_age() {
    local line
    line=$(grep -F -- "$1" "$(desk_log)" | tail -n 1)
    [ -n "$line" ] || { echo "none"; return; }
    echo $(($(date +%s) - $(date -d "${line:0:19}" +%s)))
}
near_now() { local age=$(log_age "$1"); [[ $age =~ ^[0-9]+$ ]] && ((age < 300)); }

# A restart that PraxaDesk asks for keeps the robot. From the debug environment (set here as a
# user had it) the About page switches to the release one without a challenge and offers the
# restart; its OK restarts PraxaDesk.
desk_x() { DISPLAY=:$(<"$work/screens/display") XAUTHORITY=$work/screens/xauthority xdotool "$@"; }
# desk_geometry: X, Y, WIDTH and HEIGHT of PraxaDesk's window.
desk_geometry() {
    local window
    window=$(desk_x search --onlyvisible --name "^VELMO Maintenance tool$" | head -n 1)
    [ -n "$window" ] || fail "no window of PraxaDesk to click"
    eval "$(desk_x getwindowgeometry --shell "$window")"
}
# click_desk X Y: a click at X, Y of PraxaDesk's window (negative: from its right edge).
click_desk() {
    local x=$1
    desk_geometry
    ((x < 0)) && x=$((WIDTH + x))
    desk_x mousemove "$((X + x))" "$((Y + $2))" click 1
}
# box_line PATTERN: the newest line of PraxaDesk's log about a box that matches PATTERN.
box_line() { grep -o "box [0-9]* $1" "$(desk_log)" | tail -n 1; }
# The one-key window was closed with its OK before the cabinet's restart; then About in the
# title bar and the switch of the environment on the About page; a click lost on a busy machine
# is made again.
onekey=$(box_line 'shown: Upgrade2Widget')
onekey=${onekey#box }
onekey=${onekey%% *}
grep -q "box $onekey closed" "$(desk_log)" || fail "the one-key window did not close with its OK"
config=$work/desk/config/config.ini
printf '\n[CFG]\nenv=debug\n' >>"$config"
ok=""
for ((try = 0; try < 3 && ${#ok} == 0; try++)); do
    click_desk -150 20
    sleep 3
    click_desk -60 433
    for ((i = 0; i < 40; i++)); do
        ok=$(box_line 'shown: FormRestartApp .*btnOk "[^"]*" at [0-9]*,[0-9]*')
        [ -n "$ok" ] && break
        sleep 0.5
    done
done
[ -n "$ok" ] || fail "no restart offered after the environment switch"
ok=${ok##* at }
first_log=$(desk_log)
click_desk "${ok%,*}" "${ok#*,}"
await 240 "run: PraxaDesk restarted"
second=$(desk_pid) || fail "no PraxaDesk runs after the restart"
[ "$second" != "$first" ] || fail "PraxaDesk did not restart"
kill -0 "$run" 2>/dev/null && [ -e "/proc/$pid" ] || fail "the run or its controller ended with the restart"
for ((i = 0; i < 240; i++)); do
    [ "$(desk_log)" != "$first_log" ] && grep -qs "app started.." "$(desk_log)" && break
    sleep 0.5
done
[ "$(desk_log)" != "$first_log" ] || fail "the restarted PraxaDesk wrote no log within 120 s"
grep -q "^env=release$" "$config" || fail "the environment switch did not reach the host's program folder"
near_now "app started.." || fail "the restarted PraxaDesk logs in the controller's zone"
[ "$(nsenter -t "$second" -m readlink /etc/localtime)" = "$host_zone" ] || fail "the restarted PraxaDesk sees the controller's zone"
[ "$(namespaces "$second")" = "$ours" ] || fail "the restarted PraxaDesk runs in $(namespaces "$second"), not in $ours"
# Its window shows on the same private screen, and the screenshots go on.
sleep 20
picture desk-restarted

# Ctrl-C: the run ends, and with it the controller and the private X server; the program folder
# stays.
# Its socket is known by its inode: another X server may take the display number at once.
socket=/tmp/.X11-unix/X$(<"$work/screens/display")
socket_inode=$(stat -c %i "$socket") || fail "no socket $socket of the private X server"
ctrl_c_run
# The namespaces' first process dies with the run (the kernel ends it a moment later).
for ((i = 0; i < 600; i++)); do
    [ -e "/proc/$pid" ] || break
    sleep 0.1
done
[ -e "/proc/$pid" ] && fail "the controller's processes outlived the run by 60 s"
# ended PID: PID has ended (an ended process not yet reaped by this computer's first process counts).
ended() {
    local state
    read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
    [ "$state" = Z ]
}
for ((i = 0; i < 100; i++)); do
    ended "$second" && break
    sleep 0.1
done
ended "$second" || fail "PraxaDesk outlived the run"
[ "$(stat -c %i "$socket" 2>/dev/null)" = "$socket_inode" ] && fail "the private X server left its socket $socket"
read -r family package _ <"$material/newest"
[ -f "$work/desk/upgradeFiles/$family/$package/${package}upgrade.ini" ] || fail "the program folder lost the downloaded package"
[ -s "$work/screens/desk.png" ] || fail "no screenshot in the host's $work/screens"
rm -rf "$checkout"
echo "passed"
