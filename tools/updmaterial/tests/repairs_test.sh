#!/usr/bin/env bash
# The modelled robots' controllers hold what a controller of their control version holds: on a
# healthy one, with PraxaServer's files of the service package, its parameter recovery and IP
# restore succeed, its file check finds every file of the control version it runs and, once the
# newest package's control software is installed, of that one, and the update server has the
# factory defaults of its version; with the fault made on purpose each fails with its text.
#   repairs_test.sh BUILD REPOSITORY
set -uo pipefail
build=$1
repo=$2
sources=$repo/tools/updmaterial/sources
# Below the build: the controller has a /tmp of its own.
work=$(mktemp -d -p "$build" repairs.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/service"
failed=0

for model in big small 7axis; do
    out=$work/$model
    if ! "$build/tools/updmaterial/updmaterial" robot "$model" "$out" --service "$work/service" --service-version 2107 \
        --sources "$sources" --server http://127.0.0.1:22080; then
        echo "FAIL $model: no update material"
        failed=1
        continue
    fi
    control=$(sed -n 's/.*"control": "\([^"]*\)".*/\1/p' "$out/controller.json" | head -n 1)
    arm=$(sed -n 's/.*"name": "\([^"]*\)".*/\1/p' "$out/fixture/velmo/userdata/project/properties/controllerType.json")
    upgraded=$(sed -n 's/^control //p' "$out/expect/versions")
    read -r family package _ <"$out/newest"
    echo "== $model: control $control (after an upgrade $upgraded), arm $arm"
    "$repo/tools/vcontroller/vc-run" --build "$build" --fixture "$build/desk/app/controller" --fixture "$out/fixture" \
        --with "updsrv=$out/server" -- \
        bash -s "$control" "$arm" "$upgraded" "$out/server/PraxaSuiteRelease/$family/$package.zip" "$package" \
        <<'INSIDE' || failed=1
set -u
control=$1
arm=$2
upgraded=$3
zip=$4
package=$5
bad=0
post() { curl -s -m 60 -X POST -H 'Content-Type: application/json' -d "$2" "http://127.0.0.1:22002/fault/$1"; }
answer() {
    local what=$1 route=$2 body=$3 want=$4 got
    got=$(post "$route" "$body")
    if [ "$got" = "$want" ]; then
        echo "ok   $what: $want"
    else
        echo "FAIL $what: $got (expected $want)"
        bad=1
    fi
}
expect() { answer "$1" repair "$2" "{\"result\":\"$3\"}"; }
files() { echo "{\"operationType\": \"files\", \"control\": \"$1\"}"; }
# The factory defaults of the control version it runs and of the one the newest package brings.
for version in "$control" "$upgraded"; do
    family=$(echo "$version" | cut -d. -f1-3)
    for prefix in PraxaSuiteRelease PraxaSuiteDebug; do
        if curl -sf -m 60 -o /dev/null "http://127.0.0.1:22080/$prefix/$family/backdefault.json"; then
            echo "ok   factory defaults: $prefix/$family/backdefault.json"
        else
            echo "FAIL factory defaults: no $prefix/$family/backdefault.json"
            bad=1
        fi
    done
done
expect "parameter recovery" '{"operationType": "configparam"}' success
expect "IP restore" "{\"operationType\": \"defaultIp\", \"control\": \"$control\"}" success
answer "file check of $control" check "$(files "$control")" '{"result":"success"}'

# The newest package's control software, installed by the service's control update script as a
# one-key upgrade stages it.
if unzip -j -o -q "$zip" "$package/*/src/*" -d /tmp/tUpdate/control \
    && cp /PraxaServer/control/toolUtils.sh /tmp/tUpdate/control/ \
    && bash /PraxaServer/control/update_control.sh >/dev/null && [ "$(cat /velmo/control/control/version)" = "$upgraded" ]; then
    echo "ok   control software $upgraded installed"
else
    echo "FAIL control software $upgraded not installed"
    bad=1
fi
answer "file check of $upgraded" check "$(files "$upgraded")" '{"result":"success"}'

# The faults made on purpose.
rm "/velmo/userdata/${arm}_sys_files/project/properties/default.json"
expect "parameter recovery without its template" '{"operationType": "configparam"}' "source default.json not exist."
case $control in
4.*) rm /etc/eth2.conf ;;
*) sed -i '/dhcpflag/d' /velmo/bin/velmo.sh ;;
esac
expect "IP restore without its settings" "{\"operationType\": \"defaultIp\", \"control\": \"$control\"}" "error number is -1."
rm /velmo/control/control/bin/robotcontrol
answer "file check without the control program" check "$(files "$upgraded")" \
    '{"result":"error","missingFiles":["/velmo/control/control/bin/robotcontrol"]}'
# A version the service knows, of another robot: this one has no list of its files.
case $control in
4.*) other=3.5.8.2 ;;
*) other=4.5.1.1 ;;
esac
answer "file check of $other" check "$(files "$other")" '{"result":"no list of files for this control version"}'
exit $bad
INSIDE
done
[ "$failed" -eq 0 ] && echo "all repairs as expected"
exit "$failed"
