# Tells whether PraxaServer is running an update, from its run record /tmp/isDoingUpdate, with the
# checks the service makes itself: the record counts only when the service wrote it (a regular
# file, not a link, owned by root, not writable by others, with no other name), and a process it
# names only while it is the one the service started (same boot, start time and program; never
# process 1).
#
# Defines praxa_run_check, which prints one line:
#   running PID    the service PID is running an update
#   orphan PID     the service has ended; the control script of its run (kept by PID) still runs
#   none           no update runs
#   ignored WHY    the record was not written by the service; no update runs
# The service's starter sends this text to a shell on the controller that holds the service's
# start lock, then calls the function. POSIX sh; it never exits the shell it runs in.

praxa_record=/tmp/isDoingUpdate

# praxa_same BOOT PID START PROGRAM: the process runs in this boot and is the one named.
praxa_same() {
    praxa_b=$1 praxa_p=$2 praxa_s=$3
    shift 3
    praxa_prog=$*
    [ -n "$praxa_b" ] && [ "$praxa_b" = "$(cat /proc/sys/kernel/random/boot_id 2>/dev/null)" ] || return 1
    case $praxa_p in '' | *[!0-9]*) return 1 ;; esac
    case $praxa_s in '' | *[!0-9]*) return 1 ;; esac
    [ "$praxa_p" -gt 1 ] && [ -n "$praxa_prog" ] || return 1
    praxa_stat=$(cat "/proc/$praxa_p/stat" 2>/dev/null) || return 1
    praxa_stat=${praxa_stat##*) }
    set -f
    # shellcheck disable=SC2086
    set -- $praxa_stat
    set +f
    [ $# -ge 20 ] && [ "$1" != Z ] && [ "$1" != X ] && [ "${20}" = "$praxa_s" ] || return 1
    praxa_exe=$(readlink "/proc/$praxa_p/exe" 2>/dev/null) || return 1
    [ "${praxa_exe% (deleted)}" = "$praxa_prog" ]
}

# praxa_field KEY: the rest of the record's first line that starts with KEY.
praxa_field() {
    printf '%s\n' "$praxa_text" | sed 1d | sed -n "s/^$1 //p" | head -n 1
}

praxa_run_check() {
    if [ ! -e "$praxa_record" ] && [ ! -L "$praxa_record" ]; then
        echo none
        return 0
    fi
    if [ -L "$praxa_record" ]; then
        echo "ignored a link"
        return 0
    fi
    praxa_named=$(stat -c "%d:%i %f" "$praxa_record" 2>/dev/null)
    case ${praxa_named##* } in
    '' | *[!0-9a-f]*)
        echo "ignored cannot be read"
        return 0
        ;;
    esac
    if [ $((0x${praxa_named##* } & 0xF000)) -ne $((0x8000)) ]; then
        echo "ignored not a regular file"
        return 0
    fi
    # The file as opened, then its text: the checks and the read meet the file named above. What
    # is put in its place meanwhile (a pipe would hold the reader) is bounded.
    praxa_text=$(timeout 5 sh -c 'exec 3<"$1" || exit 1
        stat -L -c "%d:%i %f %u %s %h" /proc/self/fd/3 && head -c 4096 <&3' sh "$praxa_record" </dev/null 2>/dev/null)
    praxa_opened=$(printf '%s\n' "$praxa_text" | sed -n 1p)
    set -f
    # shellcheck disable=SC2086
    set -- $praxa_opened
    set +f
    if [ $# -ne 5 ] || [ "$1 $2" != "$praxa_named" ]; then
        echo "ignored replaced while it was read"
        return 0
    fi
    praxa_mode=$2 praxa_uid=$3 praxa_size=$4 praxa_links=$5
    if [ "$praxa_uid" != 0 ]; then
        echo "ignored owned by the user $praxa_uid"
        return 0
    fi
    if [ $((0x$praxa_mode & 0x12)) -ne 0 ]; then
        echo "ignored writable by others"
        return 0
    fi
    if [ "$praxa_links" != 1 ]; then
        echo "ignored with $praxa_links links"
        return 0
    fi
    if [ "$praxa_size" -gt 4096 ]; then
        echo "ignored too large"
        return 0
    fi
    praxa_boot=$(praxa_field boot)
    praxa_service=$(praxa_field service)
    praxa_script=$(praxa_field script)
    set -f
    # shellcheck disable=SC2086
    if [ -n "$praxa_service" ] && praxa_same "$praxa_boot" $praxa_service; then
        set +f
        echo "running ${praxa_service%% *}"
    elif [ -n "$praxa_script" ] && praxa_same "$praxa_boot" $praxa_script; then
        set +f
        echo "orphan ${praxa_script%% *}"
    else
        set +f
        echo none
    fi
    return 0
}
