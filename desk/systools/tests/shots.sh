#!/usr/bin/env bash
# shots.sh PROGRAM OUTDIR: runs the system tools' screenshot program on a private X server
# (Xvfb, started here, inside the virtual controller) from a fresh program folder; the pictures
# land in OUTDIR. Fails when Xvfb is missing or the program fails.
set -euo pipefail
program=$1 out=$2
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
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
  SYSTOOLS_SHOTS="$out" sh "$(dirname "$0")/../../mainwindow/tests/run-in-program-dir.sh" "$program"
