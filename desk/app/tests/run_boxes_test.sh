#!/usr/bin/env bash
# scripts/run.sh without a display meets boxes over PraxaDesk's window, from a checkout below /var.
# A box its job may come upon (here the tool configuration notice: the new service package could
# not be put in place) is closed with its button and the run goes on to connect; boxes it does
# not know (unpacking failures: 7-Zip broken) stop it, and it names each of them.
#
#   run_boxes_test.sh BUILD
set -uo pipefail
build=$(readlink -f "$1")
repo=$(readlink -f "$(dirname "$0")/../../..")
source "$(dirname "$0")/run_support.sh"
checkout=$(mktemp -d /var/tmp/praxa-run-boxes.XXXXXX)
cp -a "$repo/scripts" "$repo/tools" "$checkout/"
out=""
run=""
fail() {
    echo "FAILED: $*"
    echo "--- the run's output:"
    cat "$out"
    echo "--- kept: $checkout"
    [ -n "$run" ] && kill -TERM "$run" 2>/dev/null
    exit 1
}
# start NAME: the run command with the run folder checkout/NAME (prepared by the caller), as on a
# terminal: Ctrl-C reaches it and its process group.
start() {
    out=$checkout/$1.log
    PRAXA_RUN_BUILD=$build PRAXA_RUN_DIR=$checkout/$1 RUN_TEST_MARK=$RUN_MARK setsid env --default-signal=INT -u DISPLAY \
        bash "$checkout/scripts/run.sh" >"$out" 2>&1 &
    run=$!
}
# A file where the service package's backup folder would go: the new package is not put in place,
# and PraxaDesk asks for a restart by hand.
mkdir -p "$checkout/notice/desk/tool/releasetmp"
: >"$checkout/notice/desk/tool/releasetmp/startServerbak"
start notice
await 300 "run: connecting"
seen "the screenshot shows where it stopped" && fail "the run stopped"
notice='^run: closing the box "(工具配置下载完毕，需要手动重启维护工具软件才生效|Tool configuration downloaded\. Restart the maintenance tool for it to take effect)" with its button btnConfirm$'
grep -E "$notice" "$out" >/dev/null ||
    fail "the run did not close the tool configuration notice"
log=$(ls -1 "$checkout/notice/desk/Log-VELMO Maintenance tool"/*-dbg.log | tail -n 1)
box=$(grep -o 'box [0-9]* shown: MessageWidget' "$log" | head -n 1 | cut -d' ' -f2)
[ -n "$box" ] && grep -q "box $box closed" "$log" || fail "the notice was not closed: $(grep 'box ' "$log")"
ctrl_c_run

# 7-Zip broken: every archive fails to unpack, each failure a box, the newest on top; none is one
# the job knows, so none is pressed and the run names them where it stops (the tool configuration
# notice may come too, and is closed when it lies on top).
mkdir -p "$checkout/broken/desk/tool/7-Zip"
printf '#!/bin/sh\nexit 2\n' >"$checkout/broken/desk/tool/7-Zip/7z"
chmod 755 "$checkout/broken/desk/tool/7-Zip/7z"
start broken
await 600 "run: the screenshot shows where it stopped"
grep '^run: closing the box' "$out" | grep -qvE "$notice" && fail "the run pressed a box it does not know"
for archive in tool/releasetmp/startServer.zip tool/robotfile/ControllerScriptFile.zip; do
    grep -E "^run: on screen: the box \"(解压失败，请尝试手动解压以下压缩包：|Unpacking failed[^\"]*)$checkout/broken/desk/$archive\" \(buttons: \"[^\"]+\"\)$" "$out" >/dev/null ||
        fail "the run did not name the box of $archive"
done
ctrl_c_run
rm -rf "$checkout"
echo "passed"
