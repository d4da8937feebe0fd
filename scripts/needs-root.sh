# Sourced by the scripts that need root. needs_root NAME WHY VAR...: without root, says so with the
# commands to use, with sudo and as root by su or a root login (the given settings of this start go
# with them: sudo does not pass them on) and exits; the caller's array `command` holds how it was
# started.
needs_root() {
    [ "$EUID" -eq 0 ] && return 0
    local name=$1 why=$2 use="" v
    shift 2
    for v in "$@"; do
        [ -n "${!v:-}" ] && use+="$v=$(printf '%q' "${!v}") "
    done
    use+=$(printf '%q ' "${command[@]}")
    use=${use% }
    echo "$name: needs root ($why); start it so:" >&2
    echo "  sudo $use" >&2
    echo "or as root from this folder (su, or a root login):" >&2
    echo "  su -c '${use//\'/\'\\\'\'}'" >&2
    exit 1
}
