#!/bin/bash
# Control software update (the service runs it as /tmp/tUpdate/control/run.sh): unpacks the
# staged archives into /velmo/control/, runs the package's afterUpdate.sh and records what was
# staged in /PraxaServer/control-installed.txt.
source /tmp/tUpdate/control/toolUtils.sh
staged=/tmp/tUpdate/control
# put FILE: standard input into FILE, made anew; a link in its place is removed, not followed.
put() { rm -f -- "$1" && (set -C && cat >"$1"); }
result() { echo "$1" | put /PraxaServer/updateRunResult.log; }
log "installing $(ls "$staged" | tr '\n' ' ')"
ls "$staged" | put /PraxaServer/control-installed.txt
mkdir -p /velmo/control || exit 1
for archive in "$staged"/*.tar.gz; do
    [ -e "$archive" ] || continue
    tar -xzf "$archive" -C /velmo/control || { log "cannot unpack $archive"; result 1; exit 1; }
done
if [ -f "$staged/afterUpdate.sh" ]; then
    sh "$staged/afterUpdate.sh" || { log "afterUpdate.sh failed"; result 1; exit 1; }
fi
result 0
exit 0
