#!/usr/bin/env bash
# Inside the virtual controller (scripts/run.sh): runs PraxaDesk from the program folder $1 on
# the display given, or on a private X server with a screenshot every 3 s to $2/desk.png.
set -uo pipefail
program=$1
shots=$2
cd "$program"
export XDG_RUNTIME_DIR=$VC_SCRATCH/xdg
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

if [ -z "$shots" ]; then
    ./PraxaDesk
    exit $?
fi

Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
vc_wait_until() { local i; for ((i = 0; i < $1 / 100; i++)); do "${@:2}" && return 0; sleep 0.1; done; return 1; }
vc_wait_until 10000 test -S /tmp/.X11-unix/X77 || { echo "the private X server did not start" >&2; exit 1; }
export DISPLAY=:77
./PraxaDesk &
desk=$!

shoot() { import -window root "png:$shots/desk.png.new" 2>/dev/null && mv -f "$shots/desk.png.new" "$shots/desk.png"; }
turns=0
while kill -0 "$desk" 2>/dev/null; do
    sleep 3
    shoot
    # Nobody to click: connect once the search has found the controller (the connect button
    # lies in the title bar, 116 x 62 from the window's corner).
    turns=$((turns + 1))
    if [ "$turns" -eq 3 ]; then
        window=$(xdotool search --name '^VELMO Maintenance tool$' 2>/dev/null | head -n 1)
        if [ -n "$window" ]; then
            eval "$(xdotool getwindowgeometry --shell "$window")"
            xdotool mousemove "$((X + 116))" "$((Y + 62))" click 1
        fi
    fi
done
wait "$desk"
