# Sourced by the scripts that need root. needs_root NAME WHY VAR...: without root, says so with the
# command to use (the given settings of this start go with it: sudo does not pass them on) and
# exits; the caller's array `command` holds how it was started.
needs_root() {
    [ "$EUID" -eq 0 ] && return 0
    local name=$1 why=$2 use=sudo v
    shift 2
    for v in "$@"; do
        [ -n "${!v:-}" ] && use+=" $v=$(printf '%q' "${!v}")"
    done
    use+=$(printf ' %q' "${command[@]}")
    echo "$name: needs root ($why); start it so:" >&2
    echo "  $use" >&2
    exit 1
}
