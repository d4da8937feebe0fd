#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the virtual controller (answering
# on a robot's default addresses 192.168.5.1 and 192.168.200.1, with its control service, sshd,
# redis and an EtherCAT segment; PraxaServer stopped) and PraxaDesk inside its network
# namespace. PraxaDesk finds the controller and, once connected, starts PraxaServer on it.
# With DISPLAY set (an X server of this machine, :N) the window opens there; without one it runs
# on a private X server, is connected automatically and a screenshot is written every few
# seconds to the path printed. Ctrl-C ends both and removes everything it made.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/deps.sh
bash scripts/build.sh normal

# A program folder of this run's own: PraxaDesk, its catalogues and the service package.
mkdir -p build/run
program=$(mktemp -d "$repo/build/run/desk-XXXXXX")
vc=""
cleanup() {
    [ -n "$vc" ] && kill "$vc" 2>/dev/null && wait "$vc" 2>/dev/null
    rm -rf "$program"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
cp build/desk/app/PraxaDesk build/desk/app/tr_zh.qm build/desk/app/tr_en.qm "$program/"
cp -a build/desk/app/tool "$program/"
mkdir -p "$program/config"

display_args=()
shots=""
if [[ ${DISPLAY:-} =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
    display_args=(--x11)
    echo "PraxaDesk opens on $DISPLAY."
else
    [ -n "${DISPLAY:-}" ] && echo "DISPLAY=$DISPLAY is not an X server of this machine: a private one is used."
    shots="$repo/build/run/screens"
    mkdir -p "$shots"
    echo "No display: PraxaDesk runs on a private X server (1920 x 1080) and connects by itself; a screenshot every 3 s:"
    echo "  $shots/desk.png"
fi

# In the background, so that Ctrl-C reaches this script at once; vc-run ends everything inside.
tools/vcontroller/vc-run --build build --no-server "${display_args[@]}" \
    --with sshd --with addresses --with "ctrlsim=--address 0.0.0.0 --profile $repo/scripts/run-controller.json" \
    --with ecsim=big -- bash scripts/run-desk.sh "$program" "$shots" &
vc=$!
status=0
wait "$vc" || status=$?
vc=""
exit "$status"
