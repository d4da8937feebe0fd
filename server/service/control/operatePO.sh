#!/bin/sh
# The controller's log partition (/velmo/log) before an upgrade.
#
#   operatePO.sh check      writes "idle" or "busy" to /tmp/ocp.txt (a new file of root's): busy
#                           while a process has a file open there or works in it
#   operatePO.sh killAll    ends those processes (TERM, after 3 s KILL)
#
# Exit status 0; 1 when the state could not be written, 2 for a bad call.
logs=/velmo/log
mkdir -p "$logs"

# The processes with a file open below the partition or their working folder there, one pid a
# line (one find over /proc: a program per link would take seconds on a busy controller).
users() {
    find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 \( -lname "$logs" -o -lname "$logs/*" \) 2>/dev/null |
        cut -d/ -f3 | sort -u | grep -vx "$$"
}

case $1 in
check)
    # Any user may write in /tmp: the state goes into a new file of our own there, renamed over
    # whatever has the name (a link or someone else's file is replaced, never written through).
    state=$(mktemp /tmp/.ocp.XXXXXX) || exit 1
    if { if [ -n "$(users)" ]; then echo busy; else echo idle; fi >"$state"; } &&
        chmod 644 "$state" && mv -fT "$state" /tmp/ocp.txt; then
        exit 0
    fi
    rm -f "$state"
    exit 1
    ;;
killAll)
    pids=$(users)
    [ -z "$pids" ] && exit 0
    kill $pids 2>/dev/null
    i=0
    while [ $i -lt 30 ] && [ -n "$(users)" ]; do
        sleep 0.1
        i=$((i + 1))
    done
    pids=$(users)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    exit 0
    ;;
*)
    echo "usage: $0 check|killAll" >&2
    exit 2
    ;;
esac
