# --with sshd-env=NAME=VALUE (before --with sshd): every session of the controller's sshd, and so
# every program started on the controller over SSH (PraxaServer by PraxaDesk's starter), has
# NAME=VALUE in its environment. Give it once per variable.

component_start() {
    local d="$VC_SCRATCH/sshd"
    [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*=[A-Za-z0-9_.,:/+-]*$ ]] || { echo "sshd-env: not NAME=VALUE: $1" >&2; return 1; }
    if vc_running sshd 2>/dev/null; then
        echo "sshd-env: give it before --with sshd" >&2
        return 1
    fi
    mkdir -p "$d" && printf 'SetEnv %s\n' "$1" >>"$d/env.conf"
}
