#!/bin/sh
# The controller's log partition (/velmo/log) before an upgrade.
#
#   operatePO.sh check      writes "idle" or "busy" to /tmp/ocp.txt (a new file of root's): busy
#                           while a process has a file open there, works in it or has it as root,
#                           and when the look over /proc ran out of time (then a second line
#                           "unfinished: ..." says so)
#   operatePO.sh killAll    ends those of them that are root's (real user 0): TERM, after 3 s
#                           KILL, each only while its pid is still the process found (its start
#                           time). Another user's process is never signalled: the service names
#                           it, and the engineer decides.
#
# Exit status 0; 1 when the state could not be written, 2 for a bad call.
logs=/velmo/log
mkdir -p "$logs"

# Seconds the look over /proc may take: processes of any user may hold hundreds of thousands of
# descriptors, and the service answers within the desk's wait.
scan_seconds=${PRAXA_TEST_SCAN_SECONDS:-2}

# The processes with a file open below the partition, their working folder or their root there,
# one pid a line (one find over /proc: a program per link would take seconds on a busy controller).
# Status 1 when the look ran out of time; what it found so far is printed all the same.
users() {
    links=$(timeout "$scan_seconds" find /proc/[0-9]*/cwd /proc/[0-9]*/root /proc/[0-9]*/fd -maxdepth 1 \
        \( -lname "$logs" -o -lname "$logs/*" \) 2>/dev/null)
    [ $? -ne 124 ] || timed_out=1
    [ -z "$links" ] || printf '%s\n' "$links" | cut -d/ -f3 | sort -u | grep -vx "$$"
    [ -z "${timed_out:-}" ]
}

# State and start time of a process ("S 4711": the first and twentieth fields after its name,
# which may hold anything).
seen() {
    sed -n 's/^.*) //p' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1,20
}

# True while pid $1 is the live process that started at $2 (a zombie holds nothing).
same() {
    s=$(seen "$1")
    [ -n "$s" ] && [ "${s%% *}" != Z ] && [ "${s#* }" = "$2" ]
}

# Real user of a process.
user_of() {
    sed -n 's/^Uid:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null
}

# Puts the new state file $1 at /tmp/ocp.txt: renamed over whatever has the name (a link or
# someone else's file is replaced, never written through). A folder there, which no rename of a
# file replaces, is moved into a new folder of our own first (said on standard error); the
# service puts a file of root's there before it runs the check, this is for a check run by hand.
put_state() {
    for _ in 1 2 3; do
        mv -fT "$1" /tmp/ocp.txt 2>/dev/null && return 0
        [ -d /tmp/ocp.txt ] && [ ! -L /tmp/ocp.txt ] || return 1
        aside=$(mktemp -d /tmp/.ocp-aside.XXXXXX) || return 1
        if mv -T /tmp/ocp.txt "$aside/ocp.txt" 2>/dev/null; then
            echo "operatePO.sh: /tmp/ocp.txt was a folder of the user $(stat -c %u "$aside/ocp.txt"): moved to $aside/ocp.txt" >&2
        else
            rmdir "$aside"
        fi
    done
    return 1
}

case $1 in
check)
    # Any user may write in /tmp: the state goes into a new file of our own there (put_state).
    # A look that ran out of time has not seen every process: busy, not idle.
    state=$(mktemp /tmp/.ocp.XXXXXX) || exit 1
    verdict=busy
    if held=$(users); then
        [ -n "$held" ] || verdict=idle
    else
        verdict="busy
unfinished: the look over /proc took more than ${scan_seconds} s"
        echo "operatePO.sh: the look over /proc took more than ${scan_seconds} s: the partition counts as busy" >&2
    fi
    if printf '%s\n' "$verdict" >"$state" &&
        chmod 644 "$state" && put_state "$state"; then
        exit 0
    fi
    rm -f "$state"
    exit 1
    ;;
killAll)
    # Root's processes among them, each as "pid:start".
    found=
    for p in $(users); do
        [ "$(user_of "$p")" = 0 ] || continue
        s=$(seen "$p")
        [ -n "$s" ] && found="$found $p:${s#* }"
    done
    [ -z "$found" ] && exit 0
    # A signal goes to a pid only while it is the process found.
    signal() {
        for e in $found; do
            same "${e%%:*}" "${e#*:}" && kill -"$1" "${e%%:*}" 2>/dev/null
        done
    }
    remaining() {
        for e in $found; do
            same "${e%%:*}" "${e#*:}" && return 0
        done
        return 1
    }
    signal TERM
    i=0
    while [ $i -lt 30 ] && remaining; do
        sleep 0.1
        i=$((i + 1))
    done
    remaining && signal KILL
    exit 0
    ;;
*)
    echo "usage: $0 check|killAll" >&2
    exit 2
    ;;
esac
