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
mount -t sysfs sysfs /sys 2>/dev/null
mount -t tmpfs -o mode=755 tmpfs /PraxaServer || fail "cannot mount /PraxaServer"
mount -t tmpfs -o mode=755 tmpfs /velmo || fail "cannot mount /velmo"
# The PLC runtime's recipe folder is below /home/ftp.
mount -t tmpfs -o mode=755 tmpfs /home/ftp || fail "cannot mount /home/ftp"
mkdir -p /home/ftp/PlcLogic/Recipe
# The host's i2c buses stay out of reach: the service writes to a clock chip on bus 2.
for dev in /dev/i2c-*; do
    [ -c "$dev" ] && { mount --bind /dev/null "$dev" || fail "cannot hide $dev"; }
done
[ -d /dev/i2c ] && { mount -t tmpfs -o mode=755 tmpfs /dev/i2c || fail "cannot hide /dev/i2c"; }

# Our /tmp is built at a staging place first and moved over /tmp at the end, so that fixture
# and component folders in the host's /tmp can still be read while we set up.
staging=/PraxaServer/.vc-tmp
mkdir "$staging" && mount -t tmpfs -o mode=1777 tmpfs "$staging" || fail "cannot mount a tmpfs"
export VC_SCRATCH=/tmp/.vc
scratch="$staging/.vc"
mkdir -p "$scratch"/{bin,stubs,redis,components,etc-upper,etc-work} "$scratch"/proc/{server,redis,codesyscontrol,pos_monitor}
# A writable /etc of our own: an overlay over the host's.
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$scratch/etc-upper,workdir=$scratch/etc-work" /etc ||
    fail "cannot mount the /etc overlay"

# The controller's files: the default fixture, then the test's own on top.
for f in /etc/CPU_TYPE /etc/cpuType; do
    [ -e "$f" ] && rm -f "$f"
done
IFS=: read -r -a fixtures <<<"$VC_FIXTURES"
for fx in "${fixtures[@]}"; do
    [ -d "$fx" ] || fail "no fixture folder $fx"
    for root in PraxaServer velmo home/ftp etc; do
        [ -d "$fx/$root" ] && cp -a "$fx/$root/." "/$root/"
    done
    [ -d "$fx/tmp" ] && cp -a "$fx/tmp/." "$staging/"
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
mount --move "$staging" /tmp || fail "cannot move the tmpfs to /tmp"
rmdir "$staging"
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
for v in PATH VC_SCRATCH VC_HOME VC_BUILD VC_ID VC_HOST_PID; do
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
if [ -z "$VC_NO_SERVER" ]; then
    out=$(vc_start_service server) || { echo "vc-run: PraxaServer did not start: $out" >&2; shutdown 125; }
fi
vc_wait_until 15000 vc_listening 6379 || { echo "vc-run: redis-server did not start" >&2; shutdown 125; }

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
