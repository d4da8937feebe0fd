#!/usr/bin/env bash
# shot.sh GALLERY OUT.png: renders the widget gallery on a private X server (Xvfb) and saves
# the window, with its open menu, to OUT.png. Fails when the picture is missing or blank.
set -euo pipefail
gallery=$1 out=$2
mkdir -p "$(dirname "$out")"
rm -f "$out"
work=$(mktemp -d)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number itself, so parallel runs do not collide.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1800x24 -nolisten tcp -nolisten unix -auth /dev/null >"$work/xvfb.log" 2>&1 &
xpid=$!
exec 3>&-
# Up to 120 s: Xvfb takes tens of seconds to start on a busy machine.
limit=$((SECONDS + 120))
while [ "$SECONDS" -lt "$limit" ]; do
  [ -s "$work/display" ] && break
  kill -0 "$xpid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb gave no display within 120 s" >&2; exit 1; }
display=:$(head -n1 "$work/display")

mkdir -m 0700 "$work/runtime"
env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
  timeout 60 "$gallery" --shot "$out"

[ -s "$out" ] || { echo "no picture written" >&2; exit 1; }
read -r width height colours < <(convert "$out" -format '%w %h %k\n' info:)
echo "$out: ${width}x${height}, $colours colours"
[ "$width" -ge 1200 ] && [ "$height" -ge 900 ] || { echo "picture too small" >&2; exit 1; }
[ "$colours" -ge 500 ] || { echo "picture looks blank" >&2; exit 1; }
