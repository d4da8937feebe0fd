# First process (PID 1) of a virtual controller, started by vc-run in fresh PID, mount and
# network namespaces. All it mounts and starts ends with it.
set -uo pipefail
[ -n "${VC_TRACE:-}" ] && { PS4='+ ${EPOCHREALTIME} '; set -x; }

# Our PID as the host sees it, read before our own /proc hides the host's.
read -r VC_HOST_PID _ </proc/self/stat
export VC_HOST_PID

fail() {
    echo "vc-run: $*" >&2
    exit 125
}

mount -t proc proc /proc || fail "cannot mount /proc"
# The kernel's settings and devices are the host's: readable, never writable from inside.
mount -t sysfs -o ro sysfs /sys 2>/dev/null
mount --bind /proc/sys /proc/sys && mount -o remount,bind,ro /proc/sys || fail "cannot make /proc/sys read-only"
[ -e /proc/sysrq-trigger ] && { mount --bind /dev/null /proc/sysrq-trigger || fail "cannot hide /proc/sysrq-trigger"; }
mount -t tmpfs -o mode=755 tmpfs /PraxaServer || fail "cannot mount /PraxaServer"
mount -t tmpfs -o mode=755 tmpfs /velmo || fail "cannot mount /velmo"
# The PLC runtime's recipe folder is below /home/ftp.
mount -t tmpfs -o mode=755 tmpfs /home/ftp || fail "cannot mount /home/ftp"
mkdir -p /home/ftp/PlcLogic/Recipe
# A /dev of our own with the harmless devices only: no disks, clock chips (the service writes to
# one on i2c bus 2), RTC or memory of the host's. New device nodes cannot be made (vc-run drops
# CAP_MKNOD).
private_dev() {
    local d=/PraxaServer/.vc-dev n
    mkdir "$d" && mount -t tmpfs -o mode=755,nosuid tmpfs "$d" || return 1
    mkdir "$d/pts" "$d/shm" && touch "$d"/{null,zero,full,random,urandom,tty} || return 1
    for n in null zero full random urandom tty; do
        mount --bind "/dev/$n" "$d/$n" || return 1
    done
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$d/pts" || return 1
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$d/shm" || return 1
    ln -s pts/ptmx "$d/ptmx" && ln -s /proc/self/fd "$d/fd" || return 1
    ln -s /proc/self/fd/0 "$d/stdin" && ln -s /proc/self/fd/1 "$d/stdout" && ln -s /proc/self/fd/2 "$d/stderr" || return 1
    # Components may take a host device they need from here (components/loop.sh); it goes
    # before the service or the command starts.
    mkdir "$VC_HOST_DEV" && mount --bind /dev "$VC_HOST_DEV" || return 1
    mount --move "$d" /dev && rmdir "$d"
}
export VC_HOST_DEV=/PraxaServer/.vc-host-dev
private_dev || fail "cannot set up a private /dev"
# The host's /run holds its service managers' sockets (a reboot or poweroff there would reach
# the host's init): ours is empty.
mount -t tmpfs -o mode=755,nosuid,nodev tmpfs /run || fail "cannot mount /run"

# Our /tmp is built at a staging place first and moved over /tmp at the end, so that fixture
# and component folders in the host's /tmp can still be read while we set up.
staging=/PraxaServer/.vc-tmp
mkdir "$staging" && mount -t tmpfs -o mode=1777 tmpfs "$staging" || fail "cannot mount a tmpfs"
export VC_SCRATCH=/tmp/.vc
scratch="$staging/.vc"
mkdir -p "$scratch"/{bin,stubs,redis,components,real} "$scratch"/proc/{server,redis,codesyscontrol,pos_monitor} \
    "$scratch"/sys/{etc,usr,var}/{upper,work} || fail "cannot make the scratch folder"
# Host folders that stay the host's at their paths (the checkout, the build folder, the failure
# folder, --keep): where the controller's own /etc, /usr, /var, /tmp or /root would cover them,
# they are bound aside here and put back over those at the end of the set-up.
kept=()
while IFS= read -r p; do
    [ -n "$p" ] && [ -d "$p" ] || continue
    case $p in /root/?* | /etc/?* | /usr/?* | /var/?* | /tmp/?*) ;; *) continue ;; esac
    for k in "${kept[@]}"; do
        [[ $p == "$k" || $p == "$k"/* ]] && continue 2
    done
    mkdir -p "$scratch/keep/${#kept[@]}" && mount --bind "$p" "$scratch/keep/${#kept[@]}" || fail "cannot keep $p"
    kept+=("$p")
done < <({
    printf '%s\n' "${VC_HOME%/tools/vcontroller}" "$VC_BUILD" ${VC_FAIL_DIR:+"$VC_FAIL_DIR"}
    printf '%s' "${VC_KEEP:-}"
} | sort -u)
# --host-etc: the host's /etc, read-only, for a program that runs as the engineer's computer
# beside the controller (its own mount namespace puts it over /etc).
if [ -n "${VC_WANT_HOST_ETC:-}" ]; then
    mkdir "$scratch/host-etc" && mount --bind /etc "$scratch/host-etc" &&
        mount -o remount,bind,ro,nosuid,nodev "$scratch/host-etc" || fail "cannot keep the host's /etc"
    export VC_HOST_ETC="$VC_SCRATCH/host-etc"
fi

# Writable system folders of our own: overlays over the host's, so that what a program or script
# inside installs or changes there stays inside.
for root in /etc /usr /var; do
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$scratch/sys/${root#/}/upper,workdir=$scratch/sys/${root#/}/work" "$root" ||
        fail "cannot mount the $root overlay"
done

# The controller's files: the default fixture, then the test's own on top. They are root's and
# writable by root alone, as installed on a controller, whoever owns the checkout and whatever
# its umask made of the modes (the service runs no script others may change); the folders they
# go into keep their own owner and mode.
for f in /etc/CPU_TYPE /etc/cpuType; do
    [ -e "$f" ] && rm -f "$f"
done
# put_fixture FROM TO: the files below FROM into TO, which keeps its owner and mode.
put_fixture() {
    local kept
    kept=$(stat -c '%u:%g %a' "$2") || return 1
    (umask 022 && tar -C "$1" -cf - . | tar -C "$2" -xf - --no-same-owner --no-same-permissions) &&
        chown "${kept% *}" "$2" && chmod "${kept#* }" "$2"
}
IFS=: read -r -a fixtures <<<"$VC_FIXTURES"
for fx in "${fixtures[@]}"; do
    [ -d "$fx" ] || fail "no fixture folder $fx"
    for root in PraxaServer velmo home/ftp etc; do
        if [ -d "$fx/$root" ]; then put_fixture "$fx/$root" "/$root" || fail "cannot put the fixture $fx/$root"; fi
    done
    if [ -d "$fx/tmp" ]; then put_fixture "$fx/tmp" "$staging" || fail "cannot put the fixture $fx/tmp"; fi
done

# Components named by --with: found in VC_COMPONENT_PATH, then in components/.
IFS=: read -r -a component_dirs <<<"${VC_COMPONENT_PATH:+$VC_COMPONENT_PATH:}$VC_HOME/components"
while IFS= read -r item; do
    [ -z "$item" ] && continue
    name=${item%%=*}
    found=""
    for dir in "${component_dirs[@]}"; do
        if [ -f "$dir/$name.sh" ]; then
            IFS= read -r -d '' text <"$dir/$name.sh"
            printf '%s' "$text" >"$scratch/components/$name.sh"
            found=1
            break
        fi
    done
    [ -n "$found" ] || fail "no component $name"
done <<<"$VC_WITH"

# --x11: the host's X server sockets (its /tmp/.X11-unix) and its cookie stay reachable, so that
# a program inside can open a window on the host's display (DISPLAY=:N).
if [ -n "${VC_X11:-}" ]; then
    [ -d /tmp/.X11-unix ] || fail "no X server sockets in /tmp/.X11-unix"
    mkdir "$staging/.X11-unix" && mount --bind /tmp/.X11-unix "$staging/.X11-unix" || fail "cannot reach the X server"
    cookie=${XAUTHORITY:-${HOME:-/root}/.Xauthority}
    if [ -r "$cookie" ]; then
        cp "$cookie" "$scratch/Xauthority" && export XAUTHORITY="$VC_SCRATCH/Xauthority"
    fi
fi
# Programs that would set the clock, write the RTC or restart the machine are stand-ins at the
# system's own paths too: a program started over SSH has sshd's PATH, not ours. date reads the
# clock with the real program (kept in real/), and every call that would set it, like every call
# of the others, is recorded as a stub's (lib/stub: stubs/NAME/calls).
cp -p /usr/bin/date "$scratch/real/date" || fail "cannot keep the real date"
stubs=(date:/usr/bin/date hwclock:/usr/sbin/hwclock reboot:/usr/sbin/reboot poweroff:/usr/sbin/poweroff
    halt:/usr/sbin/halt shutdown:/usr/sbin/shutdown)
# Some of them are links to the service manager's program: the link goes, not its target.
rm -f "${stubs[@]#*:}" || fail "cannot put the stand-ins in place"
for item in "${stubs[@]}"; do
    program="$VC_HOME/lib/stub"
    [ "${item%%:*}" = date ] && program="$VC_HOME/bin/date"
    printf '#!/bin/bash\nVC_HOME=%q VC_SCRATCH=%q VC_STUB_NAME=%q exec %q "$@"\n' \
        "$VC_HOME" "$VC_SCRATCH" "${item%%:*}" "$program" >"${item#*:}" || fail "cannot write ${item#*:}"
done
chmod 755 "${stubs[@]#*:}" || fail "cannot put the stand-ins in place"

# root's home is the controller's own (programs write their settings and caches there).
mount -t tmpfs -o mode=700 tmpfs /root || fail "cannot mount /root"

mount --move "$staging" /tmp || fail "cannot move the tmpfs to /tmp"
rmdir "$staging"
for i in "${!kept[@]}"; do
    mkdir -p "${kept[i]}" && mount --bind "$VC_SCRATCH/keep/$i" "${kept[i]}" || fail "cannot reach ${kept[i]}"
    umount -l "$VC_SCRATCH/keep/$i" && rmdir "$VC_SCRATCH/keep/$i"
done
[ -d "$VC_SCRATCH/keep" ] && rmdir "$VC_SCRATCH/keep"
ip link set lo up || fail "cannot bring up lo"

source "$VC_HOME/lib/common.sh"
export PATH="$VC_SCRATCH/bin:$VC_HOME/bin:$PATH"

cat >"$VC_SCRATCH/redis.conf" <<CONF
port 6379
bind 127.0.0.1
daemonize no
save ""
appendonly no
dir $VC_SCRATCH/redis
CONF

# For a shell entered from outside (nsenter): the same environment as the tests get.
for v in PATH VC_SCRATCH VC_HOME VC_BUILD VC_ID VC_HOST_PID ${VC_HOST_ETC:+VC_HOST_ETC}; do
    printf 'export %s=%q\n' "$v" "${!v}"
done >"$VC_SCRATCH/env"

# run_component_hook NAME[=ARG] start|stop: runs the hook component_start or component_stop
# of the component with ARG, in a subshell.
run_component_hook() {
    local item=$1 hook=$2 name arg=""
    name=${item%%=*}
    [[ $item == *=* ]] && arg=${item#*=}
    (
        source "$VC_SCRATCH/components/$name.sh"
        if declare -F "component_$hook" >/dev/null; then
            "component_$hook" "$arg"
        fi
    )
}

started_components=()
shutdown() {
    local rc=$1 i f
    trap - INT TERM HUP
    for ((i = ${#started_components[@]} - 1; i >= 0; i--)); do
        run_component_hook "${started_components[i]}" stop
    done
    # A sanitizer finding in any program we ran fails the run.
    local found
    found=$(grep -l -s -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$VC_SCRATCH"/proc/*/out.log)
    for f in $found; do
        echo "vc-run: sanitizer report in $f:" >&2
        cat "$f" >&2
        [ "$rc" -eq 0 ] && rc=70
    done
    if [ "$rc" -ne 0 ] && [ -s /PraxaServer/PraxaServer.log ]; then
        echo "vc-run: exit status $rc; the end of the service log:" >&2
        tail -n 30 /PraxaServer/PraxaServer.log >&2
    fi
    # VC_FAIL_DIR (a folder outside): a failed run leaves its logs there to read at leisure.
    if [ "$rc" -ne 0 ] && [ -n "${VC_FAIL_DIR:-}" ]; then
        f="$VC_FAIL_DIR/$(date +%H%M%S)-$$"
        mkdir -p "$f" && cp -r "$VC_SCRATCH/proc" "$f/" 2>/dev/null
        cp /PraxaServer/PraxaServer.log "$f/" 2>/dev/null
    fi
    # Whatever still runs is killed by the kernel when we, the namespace's first process, end.
    exit "$rc"
}
trap 'shutdown 130' INT
trap 'shutdown 143' TERM HUP

vc_start_service codesyscontrol || fail "cannot start codesyscontrol"
vc_start_service redis --no-wait || fail "cannot start redis-server"
while IFS= read -r item; do
    [ -z "$item" ] && continue
    run_component_hook "$item" start || { echo "vc-run: component $item did not start" >&2; shutdown 125; }
    started_components+=("$item")
done <<<"$VC_WITH"
umount -l "$VC_HOST_DEV" && rmdir "$VC_HOST_DEV" || { echo "vc-run: cannot hide the host's /dev" >&2; shutdown 125; }
unset VC_HOST_DEV
if [ -z "$VC_NO_SERVER" ]; then
    out=$(vc_start_service server) || { echo "vc-run: PraxaServer did not start: $out" >&2; shutdown 125; }
fi
vc_wait_ready redis "listen on port 6379" "listened on port 6379" vc_listening 6379 || { echo "vc-run: redis-server did not start" >&2; shutdown 125; }

if [ -n "$VC_INTERACTIVE" ]; then
    cat <<MSG
The virtual controller is up. PraxaServer: $(vc_status server); redis on 127.0.0.1:6379.
Try, from another terminal (as root):
  nsenter -t $VC_HOST_PID -n curl -s http://127.0.0.1:22002/protocol/version
  nsenter -t $VC_HOST_PID -n curl -s http://127.0.0.1:22002/tool/status
  nsenter -t $VC_HOST_PID -n curl -s http://127.0.0.1:22002/control/networkCardMAC
  nsenter -t $VC_HOST_PID -a bash --rcfile $VC_SCRATCH/env -i    # a shell inside: vc-ctl, /PraxaServer/PraxaServer.log
Press Ctrl-C to stop.
MSG
    while :; do
        vc_sleep 3600
    done
fi

if [ $# -gt 0 ]; then
    "$@" {VC_SLEEP_FD}>&-
    shutdown $?
fi
shutdown 0
