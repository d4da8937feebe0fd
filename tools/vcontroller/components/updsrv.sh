# --with updsrv[=DIR]: the maker's update server on 127.0.0.1:22080 (control port 22180),
# serving the files below DIR (default $VC_SCRATCH/updsrv, made empty) as the update server's
# paths: DIR/PraxaSuiteRelease/allVersion.ini is http://127.0.0.1:22080/PraxaSuiteRelease/allVersion.ini.
# Tests write the files while it runs and script faults per path (tools/updsrv/README.md).

component_start() {
    local root=${1:-$VC_SCRATCH/updsrv} bin="$VC_BUILD/tools/updsrv/updsrv"
    [ -x "$bin" ] || { echo "updsrv: $bin is not built" >&2; return 1; }
    mkdir -p "$root/PraxaSuiteRelease" "$root/PraxaSuiteDebug" || return 1
    vc_spawn updsrv "$bin" --root "$root" || return 1
    _updsrv_up() { vc_listening 22080 && vc_listening 22180; }
    vc_wait_ready updsrv "listen on ports 22080 and 22180" "listened on ports 22080 and 22180" _updsrv_up
}
