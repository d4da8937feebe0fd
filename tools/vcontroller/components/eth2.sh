# --with eth2[=ADDRESS]: the controller's network card eth2 (the real-time data port's address),
# one end of a veth pair whose other end, eth2peer, stays inside too. ADDRESS defaults to
# 192.168.100.10; the card gets it as a /24.

component_start() {
    local address=${1:-192.168.100.10}
    [[ $address =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || { echo "eth2: not an IPv4 address: $address" >&2; return 1; }
    ip link add eth2 type veth peer name eth2peer || return 1
    ip link set eth2 addrgenmode none && ip link set eth2peer addrgenmode none || return 1
    ip addr add "$address/24" dev eth2 || return 1
    ip link set eth2peer up && ip link set eth2 up
}
