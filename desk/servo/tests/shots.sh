#!/usr/bin/env bash
# shots.sh PROGRAM OUT: runs the servo picture program on a private Xvfb (1366 x 768, the
# smallest screen the tool meets) from a fresh program folder, with the pictures going to OUT.
# Fails when the program fails or a picture is missing or blank. Run inside a virtual controller.
set -euo pipefail
prog=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/*.png
work=$(mktemp -d)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
xpid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xpid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }

mkdir -m 0700 "$work/runtime"
env -u WAYLAND_DISPLAY DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
  PRAXA_SERVO_SHOTS="$out" sh "$here/../../mainwindow/tests/run-in-program-dir.sh" "$prog"

for lang in zh en; do
  for name in lock page busy success failure-list bubble-ok bubble-fail; do
    png="$out/$lang-$name.png"
    [ -s "$png" ] || { echo "missing $png" >&2; exit 1; }
    read -r width height colours < <(convert "$png" -format '%w %h %k\n' info:)
    [ "$width" -eq 1366 ] && [ "$height" -eq 768 ] || { echo "$png: ${width}x${height}" >&2; exit 1; }
    [ "$colours" -ge 64 ] || { echo "$png looks blank ($colours colours)" >&2; exit 1; }
  done
done
echo "pictures in $out"
