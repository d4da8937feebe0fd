#!/bin/bash
# Control software update (the service runs it as /tmp/tUpdate/control/run.sh): unpacks the
# staged archives into /velmo/control/, runs the package's afterUpdate.sh and records what was
# staged in /PraxaServer/control-installed.txt.
source /tmp/tUpdate/control/toolUtils.sh
staged=/tmp/tUpdate/control
log "installing $(ls "$staged" | tr '\n' ' ')"
ls "$staged" >/PraxaServer/control-installed.txt
mkdir -p /velmo/control || exit 1
for archive in "$staged"/*.tar.gz; do
    [ -e "$archive" ] || continue
    tar -xzf "$archive" -C /velmo/control || { log "cannot unpack $archive"; echo 1 >/PraxaServer/updateRunResult.log; exit 1; }
done
if [ -f "$staged/afterUpdate.sh" ]; then
    sh "$staged/afterUpdate.sh" || { log "afterUpdate.sh failed"; echo 1 >/PraxaServer/updateRunResult.log; exit 1; }
fi
echo 0 >/PraxaServer/updateRunResult.log
exit 0
