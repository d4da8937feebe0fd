#!/usr/bin/env bash
# The run command (scripts/run.sh) as a user meets it, from the built tree BUILD:
#
#   run_command_test.sh not-root BUILD     a user who is not root is told first, before anything
#                                          is installed or built, with the command to use
#   run_command_test.sh unchanged BUILD    a later start makes none of the build's run steps
#                                          again when nothing they take changed
set -uo pipefail
mode=$1
build=$(readlink -f "$2")
repo=$(readlink -f "$(dirname "$0")/../../..")
tmp=""
out=""
fail() {
    echo "FAILED: $*"
    if [ -n "$out" ] && [ -f "$out" ]; then
        echo "--- its output:"
        cat -v "$out"
    fi
    exit 1
}
cleanup() { [ -n "$tmp" ] && rm -rf "$tmp"; }
trap cleanup EXIT

# checkout DIR: the run command and the virtual controller as a checkout at DIR.
checkout() {
    mkdir -p "$1" && cp -a "$repo/scripts" "$repo/tools" "$1/" || fail "cannot copy the checkout to $1"
}

case $mode in
not-root)
    # A checkout only the run command's user can read, without a build: nothing may be made.
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    chmod 755 "$tmp"
    checkout "$tmp/check out"
    out=$tmp/out.log
    for args in "" "--model small"; do
        # shellcheck disable=SC2086
        (cd "$tmp/check out" && PRAXA_JOBS=3 setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
            timeout 60 bash scripts/run.sh $args) >"$out" 2>&1 </dev/null
        status=$?
        [ "$status" -eq 1 ] || fail "ended with $status, not 1"
        read -r first <"$out"
        [ "$first" = "scripts/run.sh: needs root (the virtual controller's namespaces and mounts); start it so:" ] ||
            fail "its first line is not the need for root"
        [ "$(sed -n 2p "$out")" = "  sudo PRAXA_JOBS=3 scripts/run.sh${args:+ $args}" ] || fail "it does not name the command to use"
        [ "$(wc -l <"$out")" -eq 2 ] || fail "it said more"
        [ ! -e "$tmp/check out/build" ] || fail "it made the build folder"
    done
    ;;
unchanged)
    # Built as a start builds them; a dry run of a second build plans none of them.
    steps=(praxa_systools_tool_folders praxa_service_package praxa_run_material)
    out=$(mktemp)
    tmp=$out
    cmake --build "$build" --target "${steps[@]}" -- -n >"$out" 2>&1 || fail "the dry run failed"
    grep -q "Re-running CMake" "$out" && fail "the build tree is not up to date (build it first)"
    for step in "Making the file tools' folders" "Staging the service package" "Making the run's update material"; do
        grep -qF "$step" "$out" && fail "a second build would run \"$step\" again although nothing changed"
    done
    ;;
*)
    echo "usage: run_command_test.sh not-root|unchanged BUILD" >&2
    exit 2
    ;;
esac
echo "passed"
