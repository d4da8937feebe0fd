# Tells whether PraxaServer is running an update, from its run record /tmp/isDoingUpdate, with the
# checks the service makes itself: the record counts only when the service wrote it (a regular
# file, not a link, owned by root, not writable by others, with no other name), and a process it
# names only while it is the one the service started (same boot, start time and program; never
# process 1).
#
# Defines praxa_start_lock, which takes the service's start lock on descriptor 9 of the shell
# (held until the shell ends; the service takes no start meanwhile), and praxa_run_check, which
# prints one line:
#   running PID    the service PID is running an update
#   orphan PID     the service has ended; the control script of its run (kept by PID) still runs
#   none           no update runs
#   ignored WHY    the record was not written by the service; no update runs
# The service's starter sends this text to a root shell on the controller, takes the lock, then
# calls praxa_run_check. POSIX sh; it never exits the shell it runs in.

praxa_record=/tmp/isDoingUpdate
praxa_lock=/PraxaServer/runRecord.lock

praxa_format='%d:%i %f %u %h'

# praxa_mode_of "DEV:INO MODE UID LINKS" (stat -c "$praxa_format"): the mode, in decimal.
praxa_mode_of() {
    set -f
    # shellcheck disable=SC2086
    set -- $1
    set +f
    printf '%d' "0x$2"
}

# praxa_what "DEV:INO MODE UID LINKS": the object as the service's log tells it ("a file of the
# user 65534, mode 644").
praxa_what() {
    praxa_m=$(praxa_mode_of "$1")
    case $((praxa_m & 61440)) in
    32768) praxa_w="a file" ;;
    16384) praxa_w="a directory" ;;
    40960) praxa_w="a link" ;;
    4096) praxa_w="a FIFO" ;;
    49152) praxa_w="a socket" ;;
    *) praxa_w="a device" ;;
    esac
    set -f
    # shellcheck disable=SC2086
    set -- $1
    set +f
    if [ "$3" = 0 ]; then praxa_w="$praxa_w of root's"; else praxa_w="$praxa_w of the user $3"; fi
    praxa_w="$praxa_w, mode $(printf '%03o' $((praxa_m & 511)))"
    [ $((praxa_m & 61440)) -eq 16384 ] || [ "$4" -le 1 ] || praxa_w="$praxa_w, $4 links"
    printf '%s\n' "$praxa_w"
}

# praxa_own_lock "DEV:INO MODE UID LINKS": a regular file of root's, with one name, that no other
# user may open.
praxa_own_lock() {
    praxa_m=$(praxa_mode_of "$1")
    set -f
    # shellcheck disable=SC2086
    set -- $1
    set +f
    [ $# -eq 4 ] && [ "$3" = 0 ] && [ "$4" = 1 ] && [ $((praxa_m & 61503)) -eq 32768 ]
}

# praxa_fd_at N: what descriptor N of the shell names (stat -c "$praxa_format").
praxa_fd_at() {
    stat -L -c "$praxa_format" "/proc/self/fd/$1" 2>/dev/null
}

praxa_start_lock() {
    # The service runs what lies in its folder as root: the folder is root's, writable by root
    # alone, so that what lies at the lock's path changes only by root's hand.
    praxa_dir=${praxa_lock%/*}
    mkdir -p "$praxa_dir" && chown root "$praxa_dir" && chmod go-w "$praxa_dir" || return 1
    praxa_try=0
    while [ "$praxa_try" -lt 10 ]; do
        praxa_try=$((praxa_try + 1))
        praxa_at=$(stat -c "$praxa_format" "$praxa_lock" 2>/dev/null)
        if [ -z "$praxa_at" ]; then
            (umask 077 && : >>"$praxa_lock") || return 1
            continue
        fi
        if praxa_own_lock "$praxa_at"; then
            { command exec 9<"$praxa_lock"; } 2>/dev/null || continue
            flock -w 60 9 || return 1
            # Held on the file in place, which a replacement meanwhile would not be.
            praxa_at=$(stat -c "$praxa_format" "$praxa_lock" 2>/dev/null)
            [ "$(praxa_fd_at 9)" = "$praxa_at" ] && praxa_own_lock "$praxa_at" && return 0
            exec 9<&-
            continue
        fi
        # Another user could open it, and so hold it, or it is not a file at all: a fresh one
        # takes its place. A file is locked first, so that two starters do not both replace it;
        # held longer than a replacement takes, it is held by another user: replaced all the same.
        if [ $(($(praxa_mode_of "$praxa_at") & 61440)) -eq 32768 ] && { command exec 8<"$praxa_lock"; } 2>/dev/null; then
            flock -w 3 8
            if [ "$(praxa_fd_at 8)" != "$praxa_at" ]; then
                exec 8<&-
                continue
            fi
        fi
        praxa_new=$(umask 077 && mktemp "$praxa_dir/.runRecord.lock.XXXXXX") &&
            { [ ! -d "$praxa_lock" ] || [ -L "$praxa_lock" ] || mv -T "$praxa_lock" "$praxa_new.old"; } &&
            mv -f -T "$praxa_new" "$praxa_lock"
        praxa_moved=$?
        exec 8<&-
        if [ "$praxa_moved" -ne 0 ]; then
            rm -f "$praxa_new"
            return 1
        fi
        echo "start-lock: $praxa_lock was not the service's own ($(praxa_what "$praxa_at")): replaced"
    done
    echo "$praxa_lock kept changing while it was taken" >&2
    return 1
}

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
