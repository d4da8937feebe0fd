# --with ecsim[=TOPOLOGY]: the controller's EtherCAT segment. eth0 inside is one end of a veth
# pair; the other end, ecsim0, lies in a network namespace of its own where the simulator
# (tools/ecsim) answers as the slaves. TOPOLOGY is a name from tools/ecsim/topologies (big,
# small, vrax, selalite, yelt, big7axis, small7axis, slaves7, slaves10, slaves12; default big)
# or the path of a description file. Files written by FoE (slaveN/NAME, files.log), the SDO log
# and each EEPROM the master changed (slaveN/eeprom.bin) land in $VC_SCRATCH/ecsim/. When the
# cabinet is switched on again (vc-ctl restart cabinet) every slave boots the newest firmware of
# each kind it holds; $VC_SCRATCH/ecsim/booted tells what each runs and its EEPROM's identity.

component_start() {
    local arg=${1:-big} topo bin="$VC_BUILD/tools/ecsim/ecsim"
    case $arg in
    */* | *.seg) topo=$arg ;;
    *) topo="$VC_HOME/../ecsim/topologies/$arg.seg" ;;
    esac
    [ -f "$topo" ] || { echo "ecsim: no topology $arg" >&2; return 1; }
    [ -x "$bin" ] || { echo "ecsim: $bin is not built" >&2; return 1; }
    mkdir -p "$VC_SCRATCH/ecsim"
    # The simulator's own namespace: it waits for its end of the pair, then serves it.
    vc_spawn ecsim unshare --net -- bash -c '
        has_link() { local l; while read -r l; do [[ $l == ecsim0:* ]] && return 0; done </proc/net/dev; return 1; }
        for ((i = 0; i < 4000; i++)); do
            has_link && break
            read -r -t 0.005 <> <(:) || true
        done
        ip link set lo up && ip link set ecsim0 up || exit 1
        exec "$0" --if ecsim0 --topology "$1" --out "$2"' "$bin" "$topo" "$VC_SCRATCH/ecsim" || return 1
    local pid
    pid=$(vc_pid ecsim)
    # The pid is known before unshare has made the new namespace: a pair end moved there any
    # sooner would land in ours.
    _ecsim_unshared() {
        local ns mine
        ns=$(readlink "/proc/$pid/ns/net" 2>/dev/null) || return 0
        mine=$(readlink /proc/self/ns/net)
        [ "$ns" != "$mine" ]
    }
    vc_wait_ready ecsim "have a network namespace of its own" "had a network namespace of its own" _ecsim_unshared || return 1
    ip link add eth0 type veth peer name ecsim0 netns "$pid" || return 1
    # No IPv6 link-local address: the EtherCAT port carries no IP (and with only such an
    # address, resolving 0.0.0.0 with AI_ADDRCONFIG finds nothing, so the service cannot bind).
    ip link set eth0 addrgenmode none || return 1
    ip link set eth0 up || return 1
    vc_wait_ready ecsim "say it is ready" "said it was ready" grep -q '^ready$' "$VC_SCRATCH/proc/ecsim/out.log"
}

component_power_on() {
    local record="$VC_SCRATCH/ecsim/booted" before="" now
    vc_running ecsim || return 0
    [ -s "$record" ] && read -r _ before <"$record"
    kill -HUP "$(vc_pid ecsim)" || return 1
    _ecsim_booted() { [ -s "$record" ] && read -r _ now <"$record" && [ "$now" != "$before" ]; }
    vc_wait_ready ecsim "boot after its power-on" "booted after its power-on" _ecsim_booted
}
