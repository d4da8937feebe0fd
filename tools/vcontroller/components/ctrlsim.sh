# The control-service simulator on port 22000 (control port 22100).
#   --with ctrlsim                     the built-in 6-axis controller
#   --with ctrlsim=PROFILE.json        a controller profile merged over it
#   --with "ctrlsim=--port 22002 --control-port 22102 --recorder"   any ctrlsim options
#   --with "ctrlsim=--address 0.0.0.0 --profile '/a b/p.json'"   a value with blanks, quoted
# Options are split at blanks as xargs splits its input: a value that holds blanks is quoted
# ('...' or "...", a quote of its own kind outside them: 'it'\''s') or its blanks escaped with a
# backslash.
# Each instance runs as ctrlsim-PORT (vc-ctl status ctrlsim-22000). What the cabinet keeps over a
# restart (serial numbers, access point, drive parameters) is kept in $VC_SCRATCH/ctrlsim-PORT.kept;
# at the boot of a restart (vc-ctl restart cabinet) the service starts again and reads the versions
# of the boards (the EtherCAT segment's boot record, with --with ecsim) and of the installed
# control software (/velmo/control/control/version). The controller's files are its own: a restore
# of factory defaults (POST /settings/factoryDefault) rewrites the user project's configuration.

# ctrlsim_args ARG: sets args to ctrlsim's arguments for ARG (a profile's path, or options).
ctrlsim_args() {
    args=()
    if [ -z "$1" ]; then
        return 0
    elif [[ $1 != -* ]]; then
        args=(--profile "$1")
        return 0
    fi
    mapfile -d '' -t args < <(xargs printf '%s\0' <<<"$1")
    wait $! || { echo "ctrlsim: cannot split the options: $1" >&2; return 1; }
}

ctrlsim_port() {
    local args=("$@") i port=22000 control=22100
    for ((i = 0; i < ${#args[@]}; i++)); do
        case ${args[i]} in
        --port) port=${args[i + 1]} ;;
        --control-port) control=${args[i + 1]} ;;
        esac
    done
    echo "$port $control"
}

# ctrlsim_serve ARG [OPTION...]: starts the instance ARG names, with more options.
ctrlsim_serve() {
    local bin="$VC_BUILD/tools/ctrlsim/ctrlsim" args=() port control
    [ -x "$bin" ] || { echo "no ctrlsim at $bin" >&2; return 1; }
    ctrlsim_args "$1" || return 1
    read -r port control < <(ctrlsim_port "${args[@]}")
    vc_spawn "ctrlsim-$port" "$bin" "${args[@]}" --keep "$VC_SCRATCH/ctrlsim-$port.kept" --files / "${@:2}" || return 1
    _ctrlsim_up() { vc_listening "$port" && vc_listening "$control"; }
    vc_wait_ready "ctrlsim-$port" "listen on ports $port and $control" "listened on ports $port and $control" _ctrlsim_up
}

component_start() { ctrlsim_serve "$1"; }

component_shutdown() {
    local args=() port control
    ctrlsim_args "$1" || return 1
    read -r port control < <(ctrlsim_port "${args[@]}")
    vc_stop "ctrlsim-$port"
}

component_boot() {
    local found=() installed=/velmo/control/control/version
    if vc_running ecsim && [ -s "$VC_SCRATCH/ecsim/booted" ]; then
        found+=(--boards "$VC_SCRATCH/ecsim/booted")
    fi
    [ -s "$installed" ] && found+=(--control-version "$installed")
    ctrlsim_serve "$1" "${found[@]}"
}
