#!/bin/sh
# Runs a test program from a fresh program folder of its own (a non-ASCII name), which is also
# its working directory, with the translation catalogues beside it as in the field: config/,
# tool/ and the update script cache then live below that folder.
set -eu
prog=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/praxa-主窗口-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
cp "$prog" "$dir/"
for qm in "$(dirname "$prog")"/tr_*.qm; do
    [ -f "$qm" ] && cp "$qm" "$dir/"
done
cd "$dir"
rc=0
"./$(basename "$prog")" "$@" || rc=$?
exit "$rc"
