#!/usr/bin/env bash
# The modelled robots' controllers hold what a controller of their control version holds: on a
# healthy one, PraxaServer's parameter recovery and IP restore succeed and the update server has
# the factory defaults of its version; with the fault made on purpose each fails with its text.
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
    echo "== $model: control $control (after an upgrade $upgraded), arm $arm"
    "$repo/tools/vcontroller/vc-run" --build "$build" --fixture "$out/fixture" --with "updsrv=$out/server" -- \
        bash -s "$control" "$arm" "$upgraded" <<'INSIDE' || failed=1
set -u
control=$1
arm=$2
upgraded=$3
bad=0
repair() { curl -s -m 60 -X POST -H 'Content-Type: application/json' -d "$1" http://127.0.0.1:22002/fault/repair; }
expect() {
    local what=$1 body=$2 want=$3 got
    got=$(repair "$body")
    if [ "$got" = "{\"result\":\"$want\"}" ]; then
        echo "ok   $what: $want"
    else
        echo "FAIL $what: $got (expected $want)"
        bad=1
    fi
}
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

# The faults made on purpose.
rm "/velmo/userdata/${arm}_sys_files/project/properties/default.json"
expect "parameter recovery without its template" '{"operationType": "configparam"}' "source default.json not exist."
case $control in
4.*) rm /etc/eth2.conf ;;
*) sed -i '/dhcpflag/d' /velmo/bin/velmo.sh ;;
esac
expect "IP restore without its settings" "{\"operationType\": \"defaultIp\", \"control\": \"$control\"}" "error number is -1."
exit $bad
INSIDE
done
[ "$failed" -eq 0 ] && echo "all repairs as expected"
exit "$failed"
