# --with clockchip: the controller's clock chip on i2c bus 2, for every program started after it
# (the service too, also one started over SSH): /dev/i2c-2 becomes a null device node whose i2c
# requests libvc_clockchip.so of the build answers as the kernel's i2c-dev and a real-time clock
# chip at 0x51 do (clockchip/clockchip.c), preloaded by the controller's /etc/ld.so.preload. Its
# registers are kept in $VC_SCRATCH/clockchip/registers (over a cabinet restart too); vc-ctl
# clockchip makes it fail. Without it the controller has no i2c bus.

component_start() {
    local lib="$VC_BUILD/tools/vcontroller/libvc_clockchip.so"
    # In our own /usr: a checkout's path may hold blanks, which the preload list cannot.
    local preload=/usr/local/lib/vcontroller/libvc_clockchip.so
    [ -f "$lib" ] || { echo "clockchip: $lib is not built" >&2; return 1; }
    mkdir -p "$VC_SCRATCH/clockchip" && head -c 17 /dev/zero >"$VC_SCRATCH/clockchip/registers" || return 1
    install -D -m 644 "$lib" "$preload" || return 1
    touch /dev/i2c-2 && mount --bind /dev/null /dev/i2c-2 || return 1
    echo "$preload" >>/etc/ld.so.preload
}
