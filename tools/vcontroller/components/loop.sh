# --with loop: the host's loop devices (/dev/loop-control, /dev/loopN), for tests that mount a
# file system image (mount -o loop). A loop device detaches when its mount goes, also when the
# controller ends.

component_start() {
    local dev
    for dev in "$VC_HOST_DEV"/loop-control "$VC_HOST_DEV"/loop[0-9]*; do
        [ -b "$dev" ] || [ -c "$dev" ] || continue
        touch "/dev/${dev##*/}" && mount --bind "$dev" "/dev/${dev##*/}" || return 1
    done
    [ -e /dev/loop-control ] || { echo "loop: the host has no /dev/loop-control" >&2; return 1; }
}
