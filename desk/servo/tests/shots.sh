#!/usr/bin/env bash
# shots.sh PROGRAM OUT: runs the servo picture program (the servo page and the upgrade page's
# servo card) on a private X server (xvfb-run, 1366 x 768, the smallest screen the tool meets)
# from a fresh program folder, with the pictures going to OUT. Fails when the program fails or a picture is missing or blank.
# Run inside a virtual controller.
set -euo pipefail
prog=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/*.png
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 0700 "$runtime"
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" PRAXA_SERVO_SHOTS="$out" \
  xvfb-run --auto-servernum --server-args="-screen 0 1366x768x24 -nolisten tcp" \
  sh "$here/../../mainwindow/tests/run-in-program-dir.sh" "$prog"

pngs=()
for lang in zh en; do
  for name in lock page busy success failure-list bubble-ok bubble-fail joint-question refused-value refused-no-number service-lost \
              card-idle card-checking card-update card-failed card-unfinished card-latest tip confirm write-45 write-ok \
              write-fail-list refused-limit write-lost check-lost card-lost overwrite-no-versions write-stopped \
              write-stopped-rows; do
    png="$out/$lang-$name.png"
    [ -s "$png" ] || { echo "missing $png" >&2; exit 1; }
    pngs+=("$png")
  done
done
# One ImageMagick run for all pictures: a run per picture took most of a second on a busy machine.
info=$(identify -format '%w %h %k %i\n' "${pngs[@]}")
[ "$(grep -c . <<<"$info")" -eq ${#pngs[@]} ] || { echo "identify read $(grep -c . <<<"$info") of ${#pngs[@]} pictures" >&2; exit 1; }
while read -r width height colours png; do
  [ "$width" -eq 1366 ] && [ "$height" -eq 768 ] || { echo "$png: ${width}x${height}" >&2; exit 1; }
  [ "$colours" -ge 64 ] || { echo "$png looks blank ($colours colours)" >&2; exit 1; }
done <<<"$info"
echo "pictures in $out"
