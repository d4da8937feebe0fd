# The cabinet's power, as its rocker switch works it (vc-ctl stop|start|restart|status cabinet).
# Sourced by vc-ctl after common.sh.
#
# Off: the components' shutdown hooks run (last started first: addresses go, sshd and its sessions
# end, the control service ends), then every other process of the controller ends (PraxaServer,
# whatever was started over SSH, redis, the PLC runtime, the position keeper), the components'
# power_off hooks run and /tmp is emptied as a boot empties it. On: the power_on hooks run (the
# EtherCAT slaves boot what they hold), redis and the PLC runtime start again (the position
# keeper too when it ran), then the boot hooks in the order the components were given (sshd with
# its host key, the addresses, the control service reading the boards). PraxaServer is not
# started: PraxaDesk starts it over SSH. Hooks are optional functions of a component:
#
#   component_shutdown ARG   component_power_off ARG   component_power_on ARG   component_boot ARG

vc_cabinet_state_file() { echo "$VC_SCRATCH/cabinet"; }

# vc_cabinet_status: prints "on" or "off".
vc_cabinet_status() {
    local state=on
    [ -s "$(vc_cabinet_state_file)" ] && read -r state <"$(vc_cabinet_state_file)"
    echo "$state"
}

# The components given with --with (NAME[=ARG], one a line), as the controller's first process
# has them.
vc_cabinet_components() {
    local v
    while IFS= read -r -d '' v; do
        [[ $v == VC_WITH=* ]] && printf '%s' "${v#VC_WITH=}"
    done </proc/1/environ
}

# vc_cabinet_hook NAME[=ARG] HOOK: runs component_HOOK of the component, when it has one.
vc_cabinet_hook() {
    local item=$1 hook=$2 name arg=""
    name=${item%%=*}
    [[ $item == *=* ]] && arg=${item#*=}
    [ -f "$VC_SCRATCH/components/$name.sh" ] || return 0
    (
        source "$VC_SCRATCH/components/$name.sh"
        if declare -F "component_$hook" >/dev/null; then
            "component_$hook" "$arg" || { echo "cabinet: $hook of $name failed" >&2; exit 1; }
        fi
    )
}

# vc_cabinet_hooks HOOK [reverse]: the hook of every component, in the order given or reversed.
vc_cabinet_hooks() {
    local items=() i rc=0
    mapfile -t items < <(vc_cabinet_components | sed '/^$/d')
    if [ "${2:-}" = reverse ]; then
        for ((i = ${#items[@]} - 1; i >= 0; i--)); do vc_cabinet_hook "${items[i]}" "$1" || rc=1; done
    else
        for ((i = 0; i < ${#items[@]}; i++)); do vc_cabinet_hook "${items[i]}" "$1" || rc=1; done
    fi
    return "$rc"
}

# vc_parent PID: its parent's pid ("" when it is gone).
vc_parent() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    stat=${stat##*) }
    set -- $stat
    echo "$2"
}

# vc_descendants PID...: every process below them (children first found first).
vc_descendants() {
    local -A parent=()
    local p q found=("$@") out=() i
    for p in /proc/[0-9]*; do
        q=$(vc_parent "${p#/proc/}")
        [ -n "$q" ] && parent[${p#/proc/}]=$q
    done
    for ((i = 0; i < ${#found[@]}; i++)); do
        for p in "${!parent[@]}"; do
            if [ "${parent[$p]}" = "${found[i]}" ]; then
                found+=("$p")
                out+=("$p")
            fi
        done
    done
    echo "${out[@]}"
}

# vc_gone PID: the process has ended (a zombie counts as ended).
vc_gone() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}

# vc_end_processes PID...: TERM, KILL after 5 s; never the namespaces' first process nor this
# command and those that started it.
vc_end_processes() {
    local -A spare=([1]=1)
    local p left=()
    p=$BASHPID
    while [ -n "$p" ] && [ "$p" != 0 ]; do
        spare[$p]=1
        p=$(vc_parent "$p")
    done
    for p in "$@"; do
        [ -n "${spare[$p]:-}" ] && continue
        kill -TERM "$p" 2>/dev/null && left+=("$p")
    done
    [ ${#left[@]} -gt 0 ] || return 0
    _vc_all_gone() {
        local q
        for q in "${left[@]}"; do vc_gone "$q" || return 1; done
    }
    vc_wait_until 5000 _vc_all_gone && return 0
    for p in "${left[@]}"; do kill -KILL "$p" 2>/dev/null; done
    vc_wait_until "$VC_READY_MS" _vc_all_gone || { echo "cabinet: processes did not end: ${left[*]}" >&2; return 1; }
}

# vc_entered PID: the process was entered from outside (nsenter, its line of parents does not
# lead to the namespaces' first process): a user's shell, not the controller's.
vc_entered() {
    local p=$1
    while [ -n "$p" ] && [ "$p" != 1 ]; do
        [ "$p" = 0 ] && return 0
        p=$(vc_parent "$p")
    done
    return 1
}

# The processes of the controller that no service record names, each with what it started:
# PraxaServer however it was started, and what was started over the controller's SSH (sshd
# gives its sessions an SSH_CONNECTION of their own; the one the first process has came from
# outside).
vc_cabinet_strays() {
    local outside="" v p env exe roots=()
    while IFS= read -r -d '' v; do
        [[ $v == SSH_CONNECTION=* ]] && outside=$v
    done </proc/1/environ
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        [ "$p" = 1 ] && continue
        exe=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
        if [ "${exe##*/}" = PraxaServer ]; then
            roots+=("$p")
            continue
        fi
        while IFS= read -r -d '' env; do
            if [[ $env == SSH_CONNECTION=* ]]; then
                [ "$env" != "$outside" ] && ! vc_entered "$p" && roots+=("$p")
                break
            fi
        done 2>/dev/null <"/proc/$p/environ"
    done
    [ ${#roots[@]} -gt 0 ] || return 0
    echo "${roots[@]}" $(vc_descendants "${roots[@]}")
}

# What a boot of the controller leaves of /tmp: the harness's scratch folder, the X server's
# files, PraxaDesk's own (password files of its SSH programs, screenshot scratch), and whatever
# is mounted there (the host's X sockets with --x11).
vc_cabinet_clear_tmp() {
    local entry mounts=() m mounted
    mapfile -t mounts < <(awk '{ print $5 }' /proc/self/mountinfo)
    shopt -s dotglob nullglob
    for entry in /tmp/*; do
        case ${entry#/tmp/} in
        .vc | .X11-unix | .ICE-unix | .XIM-unix | .font-unix | .Test-unix | .X*-lock | praxa-* | magick-*) continue ;;
        esac
        mounted=""
        for m in "${mounts[@]}"; do
            [ "$m" = "$entry" ] || [[ $m == "$entry"/* ]] && mounted=1
        done
        [ -n "$mounted" ] || rm -rf --one-file-system -- "$entry"
    done
    shopt -u dotglob nullglob
}

vc_cabinet_off() {
    if [ "$(vc_cabinet_status)" = off ]; then
        echo "the cabinet is off" >&2
        return 0
    fi
    local rc=0 service kept=""
    vc_cabinet_hooks shutdown reverse || rc=1
    for service in server pos_monitor codesyscontrol redis; do
        if vc_running "$service"; then
            [ "$service" = pos_monitor ] && kept=pos_monitor
            vc_stop "$service"
        fi
    done
    vc_end_processes $(vc_cabinet_strays) || rc=1
    vc_cabinet_hooks power_off reverse || rc=1
    vc_cabinet_clear_tmp
    printf 'off\n%s\n' "$kept" >"$(vc_cabinet_state_file)"
    return "$rc"
}

vc_cabinet_on() {
    if [ "$(vc_cabinet_status)" = on ]; then
        echo "the cabinet is on" >&2
        return 0
    fi
    local rc=0 again=() service
    mapfile -t again < <(tail -n +2 "$(vc_cabinet_state_file)")
    vc_cabinet_hooks power_on || rc=1
    vc_start_service codesyscontrol || rc=1
    vc_start_service redis || rc=1
    for service in "${again[@]}"; do
        [ -n "$service" ] && { vc_start_service "$service" || rc=1; }
    done
    vc_cabinet_hooks boot || rc=1
    echo on >"$(vc_cabinet_state_file)"
    return "$rc"
}

# vc_cabinet_restart [--off SECONDS]: off, SECONDS (20) without power, on.
vc_cabinet_restart() {
    local off=20
    if [ $# -gt 0 ]; then
        [ "$1" = --off ] && [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "usage: vc-ctl restart cabinet [--off SECONDS]" >&2; return 2; }
        off=$2
    fi
    vc_cabinet_off || return 1
    vc_sleep "$off"
    vc_cabinet_on
}
