# --with tcpdump: Debian's tcpdump as the service's frame recorder /PraxaServer/tcpdump (a copy,
# so that it runs under that name as on the controller).

component_start() {
    local bin
    bin=$(command -v tcpdump) || { echo "tcpdump: not installed (scripts/deps.sh)" >&2; return 1; }
    cp "$bin" /PraxaServer/tcpdump && chmod 755 /PraxaServer/tcpdump
}
