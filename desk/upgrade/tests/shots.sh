#!/usr/bin/env bash
# shots.sh PROGRAM OUTDIR [WIDTHxHEIGHT [ARGS...]]: runs the screenshot test PROGRAM (from a fresh
# program folder, with ARGS) on a private X server (Xvfb) inside the virtual controller, where the
# desk's network is; the program writes its PNGs into OUTDIR. Fails when the program fails or a
# picture is missing or blank.
set -euo pipefail
prog=$1 out=$2 screen=${3:-1920x1080}
shift $(($# < 3 ? $# : 3))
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
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -nolisten unix -auth /dev/null >"$work/xvfb.log" 2>&1 &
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

mkdir -m 0700 "$work/runtime"
env -u WAYLAND_DISPLAY DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
  PRAXA_SHOTS_DIR="$out" sh "$here/../../mainwindow/tests/run-in-program-dir.sh" "$prog" "$@"

pngs=()
for png in "$out"/*.png; do
  [ -s "$png" ] || { echo "no picture written" >&2; exit 1; }
  pngs+=("$png")
done
# One ImageMagick run for all pictures: a run per picture took most of a second on a busy machine.
info=$(identify -format '%w %h %k %i\n' "${pngs[@]}")
[ "$(grep -c . <<<"$info")" -eq ${#pngs[@]} ] || { echo "identify read $(grep -c . <<<"$info") of ${#pngs[@]} pictures" >&2; exit 1; }
while read -r width height colours png; do
  echo "$png: ${width}x${height}, $colours colours"
  [ "$colours" -ge 200 ] || { echo "$png looks blank" >&2; exit 1; }
done <<<"$info"
