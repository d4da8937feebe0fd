# --with addresses[=A,B,...]: gives the controller the addresses on which PraxaDesk looks for
# it (default 192.168.5.1 and 192.168.200.1), each as a /32 on the loopback interface. A
# program that listens on 0.0.0.0 (PraxaServer, ctrlsim with --address 0.0.0.0) answers on
# them; nothing leaves the controller's network namespace. Tests take an address away with
# `ip addr del A/32 dev lo` (then requests to it fail at once) and give it back with `add`.
# A switched-off cabinet (vc-ctl stop cabinet) has none of them; they come back at its boot.

# addresses_list ARG: the addresses, one a line; fails on one that is not an IPv4 address.
addresses_list() {
    local list=${1:-192.168.5.1,192.168.200.1} a
    local IFS=,
    for a in $list; do
        [[ $a =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || { echo "addresses: not an IPv4 address: $a" >&2; return 1; }
        echo "$a"
    done
}

addresses_up() {
    local a list
    list=$(addresses_list "$1") || return 1
    for a in $list; do
        ip addr replace "$a/32" dev lo || return 1
    done
}

component_start() { addresses_up "$1"; }

component_shutdown() {
    local a
    for a in $(addresses_list "$1"); do
        ip addr del "$a/32" dev lo 2>/dev/null
    done
    return 0
}

component_boot() { addresses_up "$1"; }
