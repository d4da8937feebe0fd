#!/bin/sh
# Runs a test program from a fresh program folder of its own, which is also the working
# directory: the update script cache and config/config.ini then live below that folder. The
# folder's name is not ASCII, so every test also loads its script from such a path.
set -eu
prog=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/praxa-脚本-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
cp "$prog" "$dir/"
cd "$dir"
rc=0
"./$(basename "$prog")" "$@" || rc=$?
exit "$rc"
