#!/usr/bin/env bash
# The main job: installs what is missing, builds what the run uses, and brings up a whole robot
# in a virtual controller with its update server, and PraxaDesk beside it as the engineer's
# computer: on this computer (its files, /etc, /home, /tmp, its display), in the controller's
# network namespace only (scripts/run-desk.sh).
#
#   scripts/run.sh [--model big|small|7axis] [--help]
#
# The robot (default big: a Tarn162 cabinet with a six-axis Halm5 arm; small: a TarnBOX cabinet;
# 7axis: a Tarn262 cabinet with a seven-axis arm) answers on 192.168.5.1 and 192.168.200.1: its
# control service with the real-time data port, sshd, redis, its EtherCAT segment at real-time
# priority, its clock chip, its log partition script and control-software scripts; PraxaServer is
# not running until PraxaDesk starts it. Its update server offers two packages newer than what it
# runs.
# With DISPLAY set (an X server of this machine, :N) the window opens there. Without one
# PraxaDesk runs on a private X server and the run does the main job by itself: it connects,
# runs a one-key upgrade of the newest package by clicks as a user would, prints each step and
# the end, restarts the cabinet as the upgrade asks, connects again and checks that the
# controller reports the package's versions (the window shows them), and writes a screenshot
# every 3 s. r and Enter on the terminal restart the cabinet (as its rocker switch does); with a
# display, d and Enter open PraxaDesk again once it has ended (its window closed), on the same
# robot. A restart of PraxaDesk that it asks for keeps the robot. Ctrl-C ends everything, and the
# run's last line says so once every process it started has ended. A second start of the same
# robot while it is up stops at once and names the process to end and the command that ends it.
# It needs root (sudo or su), and says so before it does anything.
#
# PraxaDesk's program folder (settings, language, accepted host keys, downloaded packages)
# is build/run/desk/ (build/run-small/desk/, build/run-7axis/desk/ for the other robots) and stays
# from run to run, the host's wherever the checkout lies; only its program files are renewed. What
# PraxaDesk exports, backs up or saves anywhere stays on this computer after the run.
# For tests: PRAXA_RUN_BUILD=DIR takes that built tree as it is (nothing installed or built),
# PRAXA_RUN_DIR=DIR keeps the program folder, the screenshots and the update material made for the
# run there.
set -euo pipefail
command=("$0" "$@")
[[ $0 == */* ]] || command[0]=./$0
cd "$(dirname "$0")/.."
repo=$PWD
usage_line="usage: scripts/run.sh [--model big|small|7axis] [--help]"
# refuse WHY: a bad argument, named, with the usage line.
refuse() {
    echo "scripts/run.sh: $1" >&2
    echo "$usage_line" >&2
    echo "scripts/run.sh --help says more." >&2
    exit 2
}
model=big
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help)
        cat <<HELP
$usage_line

Brings up a whole robot in a virtual controller, with its update server, and PraxaDesk beside it
as the engineer's computer. It stays up until Ctrl-C, which ends the robot and PraxaDesk; the
run's last line says so once every process it started has ended. A second start of the same robot
while it is up stops at once and names the process to end.

  --model big     a Tarn162 cabinet with a six-axis Halm5 arm (the default)
  --model small   a TarnBOX cabinet
  --model 7axis   a Tarn262 cabinet with a seven-axis arm
  -h, --help      this help

It needs root (sudo or su). The first start installs the Debian packages that are missing and
builds what the run uses in build/ (PraxaDesk, PraxaServer, the simulators, the update material);
later starts build only what changed.
With DISPLAY set (an X server of this computer) PraxaDesk opens there; without one it runs on a
private X server, does a one-key upgrade of the newest package by itself and writes a screenshot
every 3 s.

Keys in this terminal (type the letter, then Enter):
  r   restart the cabinet (off for 20 s, as with the rocker switch at its back)
  d   open PraxaDesk again once it has ended (its window closed; with a display)

Settings before the command:
  PRAXA_JOBS=N        parallel build jobs (default: all processors, here $(nproc))
  PRAXA_RUN_BUILD=DIR take that built tree as it is: nothing installed or built (for tests)
  PRAXA_RUN_DIR=DIR   the run's folder: PraxaDesk's program folder, the screenshots and the
                      update material made for the run (default: run/, run-small/ or
                      run-7axis/ in the build)
HELP
        exit 0
        ;;
    --model) [ $# -ge 2 ] || refuse "--model needs a value: big, small or 7axis"; model=$2; shift 2 ;;
    --model=*) model=${1#--model=}; shift ;;
    *) refuse "unknown argument: $1" ;;
    esac
done
case $model in big | small | 7axis) ;; *) refuse "no model \"$model\" (big, small, 7axis)" ;; esac

# The virtual controller needs root: said before anything is installed or built.
source scripts/needs-root.sh
# With a display its cookie goes with the command as root: su keeps XAUTHORITY, not the home it
# stands for when unset.
cookie=()
if [ "$EUID" -ne 0 ] && [ -n "${DISPLAY:-}" ]; then
    [ -z "${XAUTHORITY:-}" ] && [ -r "$HOME/.Xauthority" ] && XAUTHORITY=$HOME/.Xauthority
    cookie=(XAUTHORITY)
fi
needs_root scripts/run.sh "the virtual controller's namespaces and mounts" PRAXA_JOBS PRAXA_RUN_BUILD PRAXA_RUN_DIR "${cookie[@]}"
# Under sudo the display's cookie is the user's (XAUTHORITY, else their ~/.Xauthority).
if [ -n "${SUDO_USER:-}" ] && [ -z "${XAUTHORITY:-}" ]; then
    user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6) || user_home=""
    [ -n "$user_home" ] && [ -r "$user_home/.Xauthority" ] && export XAUTHORITY=$user_home/.Xauthority
fi
# Every process this run starts carries this mark in its environment (the controller's own processes
# go with its first one): its end is told once none is left.
export PRAXA_RUN_MARK="$$.${EPOCHREALTIME/./}"

# build_for_run: configures build/ as scripts/build.sh does and builds only what the run uses:
# PraxaDesk with its catalogues, unpacking library and tool folders, the service package with
# PraxaServer, the simulators, the update server and the update material (no tests, fuzz
# targets or benchmarks). PRAXA_JOBS sets the parallel jobs (default: the processors).
# It says what it does: a first build takes minutes with ninja's counter alone on the screen.
build_for_run() {
    local gen=() jobs=${PRAXA_JOBS:-$(nproc)} steps
    local targets=(PraxaDesk ZLibWrap praxa_systools_tool_folders praxa_service_package PraxaServer ecsim ctrlsim
        updsrv updmaterial praxa_run_material vc_clockchip)
    command -v ninja >/dev/null && [ ! -f build/CMakeCache.txt ] && gen=(-G Ninja)
    [ -f build/CMakeCache.txt ] || echo "Configuring the build in $repo/build/ ..."
    cmake -S . -B build "${gen[@]}" >/dev/null
    # The steps left, from a dry run (ninja's "[K/N] ..." lines; none with nothing to do).
    steps=$(cmake --build build --target "${targets[@]}" -- -n 2>/dev/null | sed -n 's|^\[[0-9]*/\([0-9]*\)\].*|\1|p' |
        tail -n 1) || steps=""
    if [ -n "$steps" ]; then
        echo "Building what the run uses in $repo/build/: $steps steps with $jobs parallel jobs" \
            "(PRAXA_JOBS=N before the command sets them)."
    fi
    cmake --build build -j "$jobs" --target "${targets[@]}"
}

build=$repo/build
[ -n "${PRAXA_RUN_BUILD:-}" ] && build=$(readlink -f "$PRAXA_RUN_BUILD")
# A folder per robot: each robot's update server offers packages of the same names for its own
# cabinet, and PraxaDesk takes a package it holds by its name.
default_run=$build/run
[ "$model" = big ] || default_run=$build/run-$model
run=${PRAXA_RUN_DIR:-$default_run}
mkdir -p "$run"
run=$(readlink -f "$run")

# One run of a robot at a time: its folder's lock is held by this script and everything it
# starts (the controller with PraxaDesk), and a second start says who holds it.
exec {run_lock}>>"$run/run.lock"
if ! flock -n "$run_lock"; then
    exec {run_lock}>&-
    # Its run command (the process the lock file names) while it holds the lock, else the oldest
    # holder: the controller (vc-run) that outlived it.
    recorded=""
    read -r recorded <"$run/run.lock" 2>/dev/null || true
    holder=""
    oldest=""
    for fd in /proc/[0-9]*/fd/*; do
        [[ $fd -ef $run/run.lock ]] || continue
        p=${fd#/proc/}
        p=${p%%/*}
        [ "$p" = "$recorded" ] && { holder=$p; break; }
        read -r stat 2>/dev/null <"/proc/$p/stat" || continue
        read -r -a fields <<<"${stat##*) }"
        # Field 22, the start time, is the 20th after the name.
        if [ -z "$oldest" ] || ((fields[19] < oldest)); then
            oldest=${fields[19]}
            holder=$p
        fi
    done
    echo "scripts/run.sh: a run of this robot is already up${holder:+ (process $holder)}, with PraxaDesk's folder" >&2
    echo "  $run/desk" >&2
    # The kill that works for who started this one: a user who typed sudo or su for it is not
    # allowed to signal a root's run from their own shell.
    kill_it=""
    if [ -n "$holder" ]; then
        kill_it="kill $holder"
        caller=${SUDO_UID:-}
        if [ -z "$caller" ]; then
            read -r caller 2>/dev/null </proc/self/loginuid || caller=""
            [ "$caller" = 4294967295 ] && caller=""
        fi
        owner=$(stat -c %u "/proc/$holder" 2>/dev/null) || owner=""
        if [ -n "$caller" ] && [ -n "$owner" ] && [ "$caller" != "$owner" ]; then
            if [ -n "${SUDO_UID:-}" ]; then
                kill_it="sudo kill $holder"
            else
                kill_it="su -c 'kill $holder'"
            fi
        fi
    fi
    echo "End it first: Ctrl-C in the terminal where it runs${kill_it:+, or: $kill_it}." >&2
    exit 1
fi
echo "$$" >"$run/run.lock"

if [ -z "${PRAXA_RUN_BUILD:-}" ]; then
    echo "Checking the Debian packages the run needs (those missing are installed) ..."
    bash scripts/deps.sh
    build_for_run
fi

# The robot's update material: made by the build for the big cabinet, here for the others, into
# the run's own folder (never into the build tree, whose material another run may serve).
material=$build/run-material/big
if [ "$model" != big ]; then
    material=$run/material
    server_version=$(sed -n 's/^PRAXA_SERVER_VERSION:STRING=//p' "$build/CMakeCache.txt")
    "$build/tools/updmaterial/updmaterial" robot "$model" "$material" --service "$build/desk/app/tool/releasetmp/startServer" \
        --service-version "${server_version//./}" --sources "$repo/tools/updmaterial/sources" --server http://127.0.0.1:22080
fi
[ -s "$material/newest" ] || { echo "scripts/run.sh: no update material in $material (build first)" >&2; exit 1; }

# The program folder: the program, its catalogues, the unpacking library and the tools beside
# it, renewed; config/, upgradeFiles/ and the log stay.
program=$run/desk
app=$build/desk/app
mkdir -p "$program/config"
for f in PraxaDesk tr_zh.qm tr_en.qm libZLibWrap.so tool; do
    [ -e "$app/$f" ] || { echo "scripts/run.sh: $app/$f is not built" >&2; exit 1; }
    cp -a "$app/$f" "$program/"
done
# This world's update server and the site of the online probe (the same server).
if [ ! -f "$program/config/config.ini" ]; then
    cat >"$program/config/config.ini" <<INI
[Network]
updateServer=http://127.0.0.1:22080
internetProbeUrl=http://127.0.0.1:22080/PraxaSuiteRelease/softWareInfo.ini
INI
fi
# The controller's SSH host key stays from run to run, as on a real controller.
[ -f "$run/sshd_host_key" ] || ssh-keygen -q -t ed25519 -N '' -C praxa-run -f "$run/sshd_host_key"

shots=""
# With a display, d and Enter on the terminal ask for PraxaDesk again: this file, which
# scripts/run-desk.sh looks for.
again=""
if [[ ${DISPLAY:-} =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
    echo "PraxaDesk opens on $DISPLAY."
    if [ -t 0 ]; then
        again=$run/desk-again
        rm -f "$again"
    fi
else
    [ -n "${DISPLAY:-}" ] && echo "DISPLAY=$DISPLAY is not an X server of this machine: a private one is used."
    shots="$run/screens"
    mkdir -p "$shots"
    echo "No display: PraxaDesk runs on a private X server (1920 x 1080) and does a one-key upgrade by itself; a screenshot every 3 s:"
    echo "  $shots/desk.png"
fi

# PraxaDesk's private folder on this computer, out of the controller's sight: its temporary files
# (the password files of its SSH programs), its runtime folder and the sessions of the PraxaDesks
# started; removed at the end.
private=$(mktemp -d /tmp/praxa-desk.XXXXXX)
# The controller says it is up (components started) with its first process here.
ready=$run/controller-up
rm -f "$ready"

# end_desks: ends every PraxaDesk of the program folder in the controller's network namespace (the
# run's: one the user started from that folder is not) and all in their sessions (their SSH
# programs, 7-Zip), also in the session of one that restarted itself.
desk_net=""
end_desks() {
    local f p stat fields sessions=" "
    [ -s "$private/desks" ] && sessions+="$(tr '\n' ' ' <"$private/desks")"
    # Built-ins only (hundreds of processes): the files compared by device and inode.
    if [ -e "$program/PraxaDesk" ] && [ -n "$desk_net" ]; then
        for f in /proc/[0-9]*/exe; do
            [[ $f -ef $program/PraxaDesk ]] || continue
            p=${f#/proc/}
            p=${p%/exe}
            [ "$(readlink "/proc/$p/ns/net" 2>/dev/null)" = "$desk_net" ] || continue
            read -r stat 2>/dev/null <"/proc/$p/stat" || continue
            read -r -a fields <<<"${stat##*) }"
            sessions+="${fields[3]} "
        done
    fi
    [ "$sessions" != " " ] || return 0
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        read -r -a fields <<<"${stat##*) }"
        [[ $sessions == *" ${fields[3]} "* ]] || continue
        p=${f#/proc/}
        kill -KILL "${p%/stat}" 2>/dev/null || true
    done
    return 0
}

# run_left: the processes of the run still there but this script, one a line: those with its mark
# (a process that ended has no environment left to read) and the controller's first process until it
# is reaped (once it has ended, so has everything inside).
init=""
init_started=""
run_left() {
    local stat fields
    if [ -n "$init" ] && read -r stat 2>/dev/null <"/proc/$init/stat"; then
        read -r -a fields <<<"${stat##*) }"
        [ "${fields[19]}" = "$init_started" ] && echo "$init"
    fi
    # The clean-up's own programs go without the mark (cleanup unexports it).
    grep -lsxzF "PRAXA_RUN_MARK=$PRAXA_RUN_MARK" /proc/[0-9]*/environ | cut -d/ -f3 || true
}
# end_the_rest: after the run's orderly end, waits until no process of the run is left: those still
# there are told to end, and after 3 s killed; prints those left after 15 s as "PID (NAME)" (one
# that has ended and waits to be reaped by another is not named).
end_the_rest() {
    local i p left name signal stat fields said=""
    for ((i = 0; i < 150; i++)); do
        left=$(run_left | sort -un)
        [ -n "$left" ] || return 0
        signal=""
        ((i == 0)) && signal=TERM
        ((i == 30)) && signal=KILL
        if [ -n "$signal" ]; then
            for p in $left; do
                [ "$p" = "$init" ] || kill -"$signal" "$p" 2>/dev/null
            done
        fi
        sleep 0.1
    done
    for p in $left; do
        read -r stat 2>/dev/null <"/proc/$p/stat" || continue
        read -r -a fields <<<"${stat##*) }"
        [ "${fields[0]}" = Z ] && continue
        name=${stat#*(}
        said+="${said:+, }$p (${name%%)*})"
    done
    echo "$said"
}

vc=""
desk_run=""
# The signal that ends the run (INT: Ctrl-C), said last.
signalled=""
# The run ends in order: PraxaDesk's run first, so that it tells of nothing that goes after it
# (PraxaDesk, its X server, the controller), then PraxaDesk, then the controller.
cleanup() {
    # A second Ctrl-C cuts no clean-up short (it is bounded).
    trap '' INT TERM HUP
    export -n PRAXA_RUN_MARK
    if [ -n "$desk_run" ]; then
        kill -TERM "$desk_run" 2>/dev/null || true
        # It ends once its command of the moment has (a few seconds at most).
        for ((i = 0; i < 100; i++)); do
            kill -0 "$desk_run" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$desk_run" 2>/dev/null || true
        wait "$desk_run" 2>/dev/null || true
    fi
    end_desks
    if [ -n "$vc" ]; then
        kill "$vc" 2>/dev/null || true
        wait "$vc" 2>/dev/null || true
    fi
    rm -rf "$private" "$ready"
    # Said once it is true: every process the run started has ended.
    local left what="the run has ended${vc:+, and the robot and PraxaDesk with it}."
    left=$(end_the_rest)
    [ -z "$left" ] || what="the run has ended, but not all it started: still there after 15 s: $left."
    # On a terminal after its "^C".
    [ "$signalled" = INT ] && [ -t 1 ] && echo
    case $signalled in
    INT) echo "Ctrl-C: $what" ;;
    TERM) echo "Ended by SIGTERM: $what" ;;
    *) [ -z "$left" ] || echo "scripts/run.sh: $what" >&2 ;;
    esac
}
trap cleanup EXIT
trap 'signalled=INT; exit 130' INT
trap 'signalled=TERM; exit 143' TERM
trap 'exit 143' HUP

# Until vc-run (pid $1) or PraxaDesk's run (pid $2) ends, r and Enter on this terminal restart the
# cabinet as its rocker switch does (off for 20 s, then on: PraxaDesk loses the controller and
# finds it again); the status of the one that ended. With a display, d and Enter open PraxaDesk
# again when it has ended (scripts/run-desk.sh).
restart_key_until_end() {
    local line rc typed="" ended=""
    # A signal only ends the loop here, and the clean-up runs after it: run from the trap in the
    # middle of the read with its time-out, it ended bash with "stack smashing detected".
    trap 'ended=130 signalled=INT' INT
    trap 'ended=143 signalled=TERM' TERM
    trap 'ended=143' HUP
    if [ -t 0 ]; then
        echo "Press r and Enter here to restart the cabinet (off for 20 s, as with the rocker switch at its back)."
        [ -n "$again" ] && echo "Press d and Enter here to open PraxaDesk again once it has ended (its window closed)."
        while [ -z "$ended" ] && kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do
            # A line typed across a time-out is kept whole (a terminal that passes each key at once).
            rc=0
            read -r -t 1 line || rc=$?
            if ((rc > 128)); then
                typed+=$line
                continue
            fi
            ((rc == 0)) || break
            line=$typed$line
            typed=""
            if [ "$line" = d ] && [ -n "$again" ]; then
                : >"$again"
                continue
            fi
            [ "$line" = r ] || continue
            echo "Restarting the cabinet: off for 20 s ..."
            if nsenter -t "$init" -a -r -w -- bash -c 'cd / && source /tmp/.vc/env && vc-ctl restart cabinet'; then
                echo "The cabinet is on again: connect in PraxaDesk once it finds it."
            else
                echo "The cabinet restart failed (its messages are above)."
            fi
        done
    fi
    # Until one of them ends (also without a terminal, or once its input ended); then its status.
    # Not wait -n: a child bash has already reaped is no job to it, and it would wait for the other.
    while [ -z "$ended" ] && kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do
        sleep 0.5
    done
    [ -n "$ended" ] && exit "$ended"
    rc=0
    if kill -0 "$1" 2>/dev/null; then
        wait "$2" || rc=$?
    else
        wait "$1" || rc=$?
    fi
    return "$rc"
}

# In the background, so that Ctrl-C reaches this script at once; vc-run ends everything inside.
# Inside, a command that names the controller's first process once its components are up and
# then waits until the run ends it.
# PraxaServer, started over SSH, keeps its real waits (scale 1) and waits for the simulated
# segment as for a peer on a busy machine: the frames pass this machine's network stack, which
# under load may hold one back longer than a real segment's 20 ms time-outs allow.
# The run's folder stays the host's wherever it lies (a checkout below /var or /usr lies in the
# controller's overlays): the controller's SSH host key and its word that it is up are there.
# The profile's path is quoted for the component, which splits its options at blanks: in '...',
# each ' of it as '\''.
profile=$material/controller.json
profile="'${profile//\'/\'\\\'\'}'"
tools/vcontroller/vc-run --build "$build" --no-server --fixture "$material/fixture" \
    --keep "$run" --with clockchip \
    --with sshd-env=PRAXA_TEST_WAIT_SCALE=1 --with sshd --with "sshd-key=$run/sshd_host_key" \
    --with addresses --with tcpdump --with eth2 \
    --with "ctrlsim=--address 0.0.0.0 --profile $profile --data-port 30005" \
    --with "ecsim=$(cat "$material/topology")" --with ecsim-rt --with "updsrv=$material/server" \
    -- bash -c 'echo "A shell inside the controller (as root, from another terminal): nsenter -t $VC_HOST_PID -a bash --rcfile $VC_SCRATCH/env -i"
        echo "$VC_HOST_PID" >"$1" && exec sleep infinity' controller "$ready" &
vc=$!
until [ -s "$ready" ]; do
    if ! kill -0 "$vc" 2>/dev/null; then
        status=0
        wait "$vc" || status=$?
        vc=""
        exit "$status"
    fi
    sleep 0.1
done
read -r init <"$ready"
read -r stat <"/proc/$init/stat" && read -r -a fields <<<"${stat##*) }" && init_started=${fields[19]}
desk_net=$(readlink "/proc/$init/ns/net")
# PraxaDesk on this computer, in the controller's network namespace (scripts/run-desk.sh).
bash scripts/run-desk.sh "$program" "$shots" "$material" "$again" "$init" "$private" &
desk_run=$!
status=0
restart_key_until_end "$vc" "$desk_run" || status=$?
# PraxaDesk's run says itself why it ended; a controller that ended is named here.
kill -0 "$vc" 2>/dev/null || echo "The virtual controller ended (status $status): the run ends." >&2
exit "$status"
