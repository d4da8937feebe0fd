# Helpers of the virtual controller, sourced by its init, by vc-ctl and by components.
# Needs VC_SCRATCH (the instance's scratch folder), VC_HOME (this harness's folder) and, to
# start the service, VC_BUILD. Starting a process is slow on some machines, so these helpers
# wait and test with shell built-ins.

# A pipe that never has data: read -t on it sleeps without starting a process.
exec {VC_SLEEP_FD}<> <(:)
vc_sleep() { read -r -t "$1" -u "$VC_SLEEP_FD" _ || true; }

vc_now_ms() {
    local t=${EPOCHREALTIME/./}
    echo $((t / 1000))
}

# vc_wait_until TIMEOUT_MS CMD...: runs CMD until it succeeds; 1 when the time runs out.
vc_wait_until() {
    local now=${EPOCHREALTIME/./}
    local deadline=$((now / 1000 + $1))
    shift
    until "$@"; do
        now=${EPOCHREALTIME/./}
        ((now / 1000 >= deadline)) && return 1
        vc_sleep 0.01
    done
}

# How long a program may take to become ready (listen, say it is ready) before it counts as
# failed: generous, for a machine three times oversubscribed with everything under the
# sanitizers; a program that is ready is seen within milliseconds anyway.
: "${VC_READY_MS:=120000}"

# vc_wait_ready NAME WHAT DONE CHECK...: waits until CHECK succeeds or NAME (started by vc_spawn)
# has ended. When NAME is not ready, says why on standard error (it ended, with its status, or it
# did not become ready in time) with the end of its output, and returns 1. WHAT and DONE say
# what it was to do, as in "NAME did not WHAT" and "NAME ended before it DONE" ("listen on port
# 22", "listened on port 22").
vc_wait_ready() {
    local name=$1 what=$2 done=$3
    shift 3
    _vc_ready_or_ended() { "$@" || vc_exited "$name"; }
    if vc_wait_until "$VC_READY_MS" _vc_ready_or_ended "$@" && ! vc_exited "$name"; then
        return 0
    fi
    if vc_exited "$name"; then
        echo "$name ended ($(vc_status "$name")) before it $done; its output:" >&2
    else
        echo "$name did not $what within $((VC_READY_MS / 1000)) s (it still runs); its output:" >&2
    fi
    tail -n 20 "$VC_SCRATCH/proc/$name/out.log" >&2
    return 1
}

# vc_spawn NAME CMD...: starts CMD in the background under a small supervisor that writes
# proc/NAME/pid at once and proc/NAME/exit (the exit status) when CMD ends. CMD's output is
# appended to proc/NAME/out.log. CMD runs in a session of its own, as a controller's services do:
# the scheduler then weighs it apart from whatever shares the caller's session (a CPU hog beside
# a program that wakes every few milliseconds starves other sessions, sshd's logins among them).
vc_spawn() {
    local name=$1
    shift
    local d="$VC_SCRATCH/proc/$name"
    [ -d "$d" ] || mkdir -p "$d"
    : >"$d/pid"
    [ -e "$d/exit" ] && : >"$d/exit"
    echo "--- start: $*" >>"$d/out.log"
    (
        setsid "$@" >>"$d/out.log" 2>&1 </dev/null {VC_SLEEP_FD}>&- &
        pid=$!
        echo "$pid" >"$d/pid"
        wait "$pid"
        echo "$?" >"$d/exit"
    ) </dev/null >/dev/null 2>&1 {VC_SLEEP_FD}>&- &
    vc_wait_until "$VC_READY_MS" test -s "$d/pid" || { echo "$name: no process was started" >&2; return 1; }
}

vc_pid() {
    local pid=""
    [ -s "$VC_SCRATCH/proc/$1/pid" ] && read -r pid <"$VC_SCRATCH/proc/$1/pid"
    echo "$pid"
}

vc_exited() { [ -s "$VC_SCRATCH/proc/$1/exit" ]; }

# vc_running NAME: true while NAME was started and has not ended.
vc_running() { [ -s "$VC_SCRATCH/proc/$1/pid" ] && ! vc_exited "$1"; }

# vc_status NAME: prints "running PID", "exited STATUS" or "stopped".
vc_status() {
    local d="$VC_SCRATCH/proc/$1" value
    if vc_exited "$1"; then
        read -r value <"$d/exit"
        echo "exited $value"
    elif [ -s "$d/pid" ]; then
        read -r value <"$d/pid"
        echo "running $value"
    else
        echo "stopped"
    fi
}

# vc_stop NAME: ends NAME (TERM, then KILL after 5 s) and waits until its exit is recorded.
vc_stop() {
    vc_running "$1" || return 0
    local pid
    pid=$(vc_pid "$1")
    kill -TERM "$pid" 2>/dev/null
    if ! vc_wait_until 5000 vc_exited "$1"; then
        kill -KILL "$pid" 2>/dev/null
        vc_wait_until "$VC_READY_MS" vc_exited "$1"
    fi
}

# vc_listening PORT: true when a TCP socket listens on PORT (state 0A). Read by grep: bash reads
# the tables a byte at a time, which took half a minute with the sockets a test of many
# connections leaves waiting (TIME_WAIT).
vc_listening() {
    local port
    printf -v port '%04X' "$1"
    grep -qsE "^ *[0-9]+: [0-9A-F]+:$port [0-9A-F]+:[0-9A-F]+ 0A " /proc/net/tcp /proc/net/tcp6
}

# vc_start_service NAME [--no-wait]: starts server, redis, codesyscontrol or pos_monitor. Returns 0 when it
# is up (listening, for the first two); 3 after printing "exited STATUS" when it ended at start.
vc_start_service() {
    local name=$1 wait=${2:-} port=""
    if vc_running "$name"; then
        echo "$name is already running" >&2
        return 1
    fi
    case $name in
    server)
        local bin="$VC_BUILD/server/app/PraxaServer"
        [ -x "$bin" ] || { echo "no PraxaServer at $bin" >&2; return 1; }
        vc_listening 22002 && { echo "port 22002 is taken" >&2; [ "$wait" = "--no-wait" ] || return 1; }
        vc_spawn server "$bin" || return 1
        port=22002
        ;;
    redis)
        vc_spawn redis redis-server "$VC_SCRATCH/redis.conf" || return 1
        port=6379
        ;;
    codesyscontrol)
        vc_spawn codesyscontrol codesyscontrol || return 1
        ;;
    pos_monitor)
        vc_spawn pos_monitor pos_monitor || return 1
        ;;
    *)
        echo "unknown service $name" >&2
        return 2
        ;;
    esac
    if [ -z "$port" ]; then
        # Started once the program runs under its own name (pkill and pstree find it by that).
        [ "$wait" = "--no-wait" ] && return 0
        _vc_named() {
            local pid comm=""
            pid=$(vc_pid "$name")
            [ -n "$pid" ] && read -r comm 2>/dev/null <"/proc/$pid/comm"
            [ "$comm" = "$name" ] || vc_exited "$name"
        }
        vc_wait_until "$VC_READY_MS" _vc_named || { echo "$name did not start within $((VC_READY_MS / 1000)) s" >&2; return 4; }
        vc_exited "$name" && { vc_status "$name"; return 3; }
        return 0
    fi
    [ "$wait" = "--no-wait" ] && return 0
    _vc_up() { vc_listening "$port" || vc_exited "$name"; }
    if ! vc_wait_until "$VC_READY_MS" _vc_up; then
        echo "$name did not listen on port $port within $((VC_READY_MS / 1000)) s" >&2
        return 4
    fi
    if vc_exited "$name"; then
        vc_status "$name"
        return 3
    fi
    return 0
}

# vc_stub NAME [PATH]: puts a recording stub program (lib/stub) at PATH, by default as NAME on
# the instance's PATH. The programs used here are taken from the system's own PATH (command -p),
# so that stubs of mkdir, chmod or rm made earlier do not get in the way.
vc_stub() {
    local name=$1 target=${2:-$VC_SCRATCH/bin/$1}
    local d="$VC_SCRATCH/stubs/$name"
    [ -d "$d" ] || command -p mkdir -p "$d"
    [ -d "${target%/*}" ] || command -p mkdir -p "${target%/*}"
    printf '#!/bin/bash\nVC_SCRATCH=%q VC_STUB_NAME=%q exec %q "$@"\n' \
        "$VC_SCRATCH" "$name" "$VC_HOME/lib/stub" >"$target"
    command -p chmod 755 "$target"
    echo "$target" >"$d/path"
}

# vc_unstub NAME: removes a stub made by vc_stub and what was scripted for it.
vc_unstub() {
    local d="$VC_SCRATCH/stubs/$1" target
    if [ -f "$d/path" ]; then
        read -r target <"$d/path"
        command -p rm -f "$target"
    fi
    command -p rm -rf "$d"
}
