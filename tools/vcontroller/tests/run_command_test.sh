#!/usr/bin/env bash
# The run command (scripts/run.sh) as a user meets it, from the built tree BUILD:
#
#   run_command_test.sh not-root BUILD     a user who is not root is told first, before anything
#                                          is installed or built, with the commands to use, with
#                                          sudo and by su (the run command and the test command;
#                                          the run's with the display's cookie; the build command
#                                          in a tree or checkout of root's)
#   run_command_test.sh arguments BUILD    help (-h, --help) says it all and exits 0; a bad
#                                          argument is named with the usage line, exit 2
#   run_command_test.sh second BUILD       a second start of a robot that is up names the
#                                          command that ends the first for who started it
#   run_command_test.sh material BUILD     with a built tree taken as it is, the small robot's
#                                          update material goes into the run's folder
#   run_command_test.sh unchanged BUILD    a later start makes none of the build's run steps
#                                          again when nothing they take changed, and the staging
#                                          of the service package and the update material again
#                                          when any file they take changed
#   run_command_test.sh desk-again BUILD   from a checkout, build and run folder whose paths hold
#                                          blanks, with a display: the whole robot comes up;
#                                          PraxaDesk runs as this computer (its files, the
#                                          controller's network only); one that has ended opens
#                                          again on d and Enter in the terminal, on the same robot;
#                                          Ctrl-C ends all, and what PraxaDesk wrote stays
#   run_command_test.sh ctrl-c BUILD       without a display, Ctrl-C (to the run's process group,
#                                          its private X server among them; pressed twice) ends
#                                          the run, whose last line says so once none of its
#                                          processes is left (a helper of PraxaDesk's in a session
#                                          of its own that does not end on TERM among them), and
#                                          nothing after it says the run or PraxaDesk stays up
#
# desk-again runs the run command on a terminal (script) with a stand-in for PraxaDesk that says
# where it runs and what it sees, writes a file as an export does, and waits; ctrl-c with one that
# shows a window on the run's X server; the controller and its components are the real ones of
# BUILD.
set -uo pipefail
mode=$1
build=$(readlink -f "$2")
repo=$(readlink -f "$(dirname "$0")/../../..")
source "$repo/desk/app/tests/run_support.sh"
tmp=""
out=""
run=""
fail() {
    echo "FAILED: $*"
    if [ -n "$out" ] && [ -f "$out" ]; then
        echo "--- its output:"
        cat -v "$out"
    fi
    # A run still up is ended (the terminal's program would leave it running), and what it left.
    if [ -n "$run" ]; then
        pkill -TERM -P "$run"
        kill -TERM "$run" 2>/dev/null
        sleep 1
        for p in $(left_of_run | cut -d' ' -f1); do
            kill -KILL "$p" 2>/dev/null
        done
    fi
    exit 1
}
cleanup() { [ -n "$tmp" ] && rm -rf "$tmp"; }
trap cleanup EXIT

# checkout DIR: the run command and the virtual controller as a checkout at DIR.
checkout() {
    mkdir -p "$1" && cp -a "$repo/scripts" "$repo/tools" "$1/" || fail "cannot copy the checkout to $1"
}

# fake_build: the build the run takes, $fake below $tmp: the controller's programs of BUILD, its
# robot's update material, and the files beside PraxaDesk (the caller writes the stand-in for
# PraxaDesk, $fake/desk/app/PraxaDesk); the run's folder $run_dir; the sanitizer settings of the
# checkout $tmp/check out, for the programs of an instrumented build.
fake_build() {
    fake="$tmp/build tree"
    mkdir -p "$fake/desk/app/tool" "$fake/tools/ctrlsim" "$fake/tools/ecsim" "$fake/tools/updsrv" \
        "$fake/tools/vcontroller" "$fake/run-material"
    for f in tools/ctrlsim/ctrlsim tools/ecsim/ecsim tools/updsrv/updsrv tools/vcontroller/libvc_clockchip.so; do
        cp "$build/$f" "$fake/$f" || fail "$build/$f is not built"
    done
    cp -a "$build/run-material/big" "$fake/run-material/" || fail "no update material in $build/run-material/big"
    touch "$fake/desk/app/tr_zh.qm" "$fake/desk/app/tr_en.qm" "$fake/desk/app/libZLibWrap.so"
    run_dir="$tmp/run folder"
    unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
    source "$tmp/check out/scripts/sanitizers/env.sh"
}

case $mode in
not-root)
    # A checkout only the run command's user can read, without a build: nothing may be made.
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    chmod 755 "$tmp"
    checkout "$tmp/check out"
    out=$tmp/out.log
    # A home whose display cookie a user's X session would use when XAUTHORITY is not set.
    home=$tmp/home
    mkdir -p "$home"
    : >"$home/.Xauthority"
    chmod -R a+rX "$home"
    # Each command with its arguments, the settings of the start, a folder of root's in the
    # checkout that the case needs first, and what it says first: the command with sudo, and as
    # root by su (one argument for its shell). A user's start has the settings of the case alone,
    # not those the suite was started with (PRAXA_JOBS=4 went with every command). The build
    # command needs root for a tree of root's (made by the run or test command) or, without one,
    # in a checkout of root's (CMake failed in them, "Unable to (re)create the private pkgRedirects
    # directory").
    quoted_home=$(printf %q "$home")
    while IFS='|' read -r script args settings before said use su_use; do
        [ -z "$before" ] || mkdir -p "$tmp/check out/$before"
        files=$(find "$tmp/check out" | sort)
        # shellcheck disable=SC2086
        (cd "$tmp/check out" && env -i PATH="$PATH" HOME="$home" $settings \
            setpriv --reuid=nobody --regid=nogroup --clear-groups -- timeout 60 bash "scripts/$script" $args) >"$out" 2>&1 </dev/null
        status=$?
        [ "$status" -eq 1 ] || fail "scripts/$script $args ended with $status, not 1"
        read -r first <"$out"
        [ "$first" = "scripts/$script: needs root (${said//CHECKOUT/$tmp/check out}); start it so:" ] ||
            fail "the first line of scripts/$script $args is not the need for root"
        [ "$(sed -n 2p "$out")" = "  sudo ${use//HOME/$quoted_home}" ] || fail "scripts/$script $args does not name the command with sudo"
        [ "$(sed -n 3p "$out")" = "or as root from this folder (su, or a root login):" ] &&
            [ "$(sed -n 4p "$out")" = "  su -c ${su_use//HOME/$quoted_home}" ] || fail "scripts/$script $args does not name the command as root"
        [ "$(wc -l <"$out")" -eq 4 ] || fail "scripts/$script $args said more"
        [ "$(find "$tmp/check out" | sort)" = "$files" ] || fail "scripts/$script $args made files"
        [ -z "$before" ] || rm -rf "$tmp/check out/${before%%/*}"
    done <<'CASES'
run.sh||PRAXA_JOBS=3||the virtual controller's namespaces and mounts|PRAXA_JOBS=3 scripts/run.sh|'PRAXA_JOBS=3 scripts/run.sh'
run.sh|--model small|PRAXA_JOBS=3||the virtual controller's namespaces and mounts|PRAXA_JOBS=3 scripts/run.sh --model small|'PRAXA_JOBS=3 scripts/run.sh --model small'
run.sh|--model=small|||the virtual controller's namespaces and mounts|scripts/run.sh --model=small|'scripts/run.sh --model=small'
build.sh||PRAXA_JOBS=3|build/CMakeFiles|CHECKOUT/build/ is root's|PRAXA_JOBS=3 scripts/build.sh|'PRAXA_JOBS=3 scripts/build.sh'
build.sh|asan|||the checkout CHECKOUT is root's|scripts/build.sh asan|'scripts/build.sh asan'
run.sh||DISPLAY=:7||the virtual controller's namespaces and mounts|XAUTHORITY=HOME/.Xauthority scripts/run.sh|'XAUTHORITY=HOME/.Xauthority scripts/run.sh'
run.sh||DISPLAY=:7 XAUTHORITY=/run/x'y||the virtual controller's namespaces and mounts|XAUTHORITY=/run/x\'y scripts/run.sh|'XAUTHORITY=/run/x\'\''y scripts/run.sh'
test.sh||PRAXA_JOBS=3 DISPLAY=:7||the virtual controllers of the tests: namespaces and mounts|PRAXA_JOBS=3 scripts/test.sh|'PRAXA_JOBS=3 scripts/test.sh'
test.sh|-R run_command's -j2|PRAXA_TEST_JOBS=2 PRAXA_ETHERCAT_TESTS=1 PRAXA_FUZZ_SECONDS=5||the virtual controllers of the tests: namespaces and mounts|PRAXA_TEST_JOBS=2 PRAXA_ETHERCAT_TESTS=1 PRAXA_FUZZ_SECONDS=5 scripts/test.sh -R run_command\'s -j2|'PRAXA_TEST_JOBS=2 PRAXA_ETHERCAT_TESTS=1 PRAXA_FUZZ_SECONDS=5 scripts/test.sh -R run_command\'\''s -j2'
CASES
    ;;
arguments)
    # Help and bad arguments, said before anything else: as a user who is not root, in a checkout
    # of root's without a build (nothing could be made).
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    chmod 755 "$tmp"
    checkout "$tmp/check out"
    out=$tmp/out.log
    usage="usage: scripts/run.sh [--model big|small|7axis] [--help]"
    files=$(find "$tmp/check out" | sort)
    # Arguments, exit status, first line on the output, first on the error output.
    while IFS=';' read -r args want first first_error; do
        # shellcheck disable=SC2086
        (cd "$tmp/check out" && env -i PATH="$PATH" setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
            timeout 60 bash scripts/run.sh $args) >"$out" 2>"$tmp/err.log" </dev/null
        status=$?
        [ "$status" -eq "$want" ] || { cat "$tmp/err.log" >>"$out"; fail "scripts/run.sh $args ended with $status, not $want"; }
        [ "$(head -n 1 "$out")" = "$first" ] || fail "scripts/run.sh $args: its first line is not \"$first\""
        [ "$(head -n 1 "$tmp/err.log")" = "$first_error" ] || { cat "$tmp/err.log" >>"$out"; fail "scripts/run.sh $args: its first error line is not \"$first_error\""; }
        if [ "$want" -eq 0 ]; then
            # Help says it all: the models, the keys of the terminal, the settings.
            for said in "--model small" "--model 7axis" "Ctrl-C" "  r   restart the cabinet" "  d   open PraxaDesk again" \
                "PRAXA_JOBS=N" "PRAXA_RUN_BUILD=DIR" "PRAXA_RUN_DIR=DIR" "needs root"; do
                grep -qF -- "$said" "$out" || fail "scripts/run.sh $args does not say \"$said\""
            done
        else
            [ "$(sed -n 2p "$tmp/err.log")" = "$usage" ] || { cat "$tmp/err.log" >>"$out"; fail "scripts/run.sh $args: no usage line after the error"; }
        fi
        [ "$(find "$tmp/check out" | sort)" = "$files" ] || fail "scripts/run.sh $args made files"
    done <<CASES
--help;0;$usage;
-h;0;$usage;
--model small --help;0;$usage;
--bogus;2;;scripts/run.sh: unknown argument: --bogus
--model small --bogus;2;;scripts/run.sh: unknown argument: --bogus
--model tiny;2;;scripts/run.sh: no model "tiny" (big, small, 7axis)
--model=tiny;2;;scripts/run.sh: no model "tiny" (big, small, 7axis)
--model;2;;scripts/run.sh: --model needs a value: big, small or 7axis
CASES
    ;;
second)
    # A run of the robot up (a holder of its folder's lock, as root, named in the lock file); a
    # second start stops at once and names the command that ends the first for who started it: a
    # user who typed sudo is not allowed to signal root's run from their shell.
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    checkout "$tmp/check out"
    run_dir="$tmp/run folder"
    mkdir -p "$run_dir" "$tmp/build tree"
    (exec 9>>"$run_dir/run.lock" && flock 9 && exec sleep 300) >/dev/null 2>&1 &
    holder=$!
    trap 'kill "$holder"; cleanup' EXIT
    for ((i = 0; i < 300; i++)); do
        [ "$(readlink /proc/$holder/exe)" = "$(command -v sleep)" ] && break
        sleep 0.1
    done
    flock -n "$run_dir/run.lock" true && fail "no process holds the run's lock"
    echo "$holder" >"$run_dir/run.lock"
    out=$tmp/out.log
    # Without sudo: as root by su from a user's login (the login's user is another), else as root.
    read -r login </proc/self/loginuid
    without_sudo="kill PID"
    [ "$login" != 4294967295 ] && [ "$login" != 0 ] && without_sudo="su -c 'kill PID'"
    # The start's settings, and the command it names.
    while IFS=';' read -r settings kill_it; do
        # shellcheck disable=SC2086
        (cd "$tmp/check out" && env -i PATH="$PATH" PRAXA_RUN_BUILD="$tmp/build tree" PRAXA_RUN_DIR="$run_dir" $settings \
            timeout 60 bash scripts/run.sh) >"$out" 2>&1 </dev/null
        status=$?
        [ "$status" -eq 1 ] || fail "the second start ($settings) ended with $status, not 1"
        [ "$(head -n 1 "$out")" = "scripts/run.sh: a run of this robot is already up (process $holder), with PraxaDesk's folder" ] ||
            fail "the second start ($settings) does not name the run that is up"
        kill_it=${kill_it//PID/$holder}
        [ "$(tail -n 1 "$out")" = "End it first: Ctrl-C in the terminal where it runs, or: $kill_it." ] ||
            fail "the second start ($settings) does not name \"$kill_it\""
    done <<CASES
SUDO_USER=nobody SUDO_UID=65534;sudo kill PID
SUDO_USER=root SUDO_UID=0;kill PID
;$without_sudo
CASES
    kill -0 "$holder" 2>/dev/null || fail "the second start ended the first"
    ;;
material)
    # With a built tree taken as it is, the small robot's update material, made at each start, goes
    # into the run's folder: the tree stays as it was (a robot already running from it serves its
    # material). The tree holds no PraxaDesk: the start ends once the material is made.
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    checkout "$tmp/check out"
    fake_build
    mkdir -p "$fake/tools/updmaterial" "$fake/desk/app/tool/releasetmp"
    cp "$build/tools/updmaterial/updmaterial" "$fake/tools/updmaterial/" || fail "$build/tools/updmaterial/updmaterial is not built"
    cp -a "$build/desk/app/tool/releasetmp/startServer" "$fake/desk/app/tool/releasetmp/" || fail "no service package in $build"
    grep '^PRAXA_SERVER_VERSION:' "$build/CMakeCache.txt" >"$fake/CMakeCache.txt" || fail "no server version in $build"
    tree=$(find "$fake" -type f -exec md5sum {} + | sort)
    out=$tmp/out.log
    (cd "$tmp/check out" && PRAXA_RUN_BUILD=$fake PRAXA_RUN_DIR=$run_dir exec env -u DISPLAY timeout 120 \
        bash scripts/run.sh --model small) >"$out" 2>&1 </dev/null
    status=$?
    [ "$status" -eq 1 ] && seen "scripts/run.sh: $fake/desk/app/PraxaDesk is not built" ||
        fail "the start did not end at the missing PraxaDesk (status $status)"
    [ -s "$run_dir/material/newest" ] && [ -d "$run_dir/material/server" ] || fail "no update material in the run's folder"
    [ "$(find "$fake" -type f -exec md5sum {} + | sort)" = "$tree" ] || fail "the start changed the build tree"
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
    # A start stages the service package again when a file it copies changed (a control script
    # such as checkFiles.sh, the starter, PraxaServer), and makes the update material again when a
    # file of its sources changed: each is among what the build step takes.
    [ -f "$build/build.ninja" ] || fail "$build is not a Ninja build (scripts/build.sh makes one)"
    # takes STAMP: the files the step that makes STAMP takes (order-only ones do not make it run).
    takes() {
        (cd "$build" && ninja -t query "$1") | awk '/^  input:/ { on = 1; next } /^  outputs:/ { on = 0 }
            on && $1 != "||" { sub(/^ +(\| )?/, ""); print }' | while IFS= read -r f; do
            [[ $f == /* ]] || f=$build/$f
            echo "$f"
        done | sort -u
    }
    # copied STAMP: the files its command copies (paths with blanks are quoted).
    copied() {
        (cd "$build" && ninja -t commands -s "$1") | grep -oE 'copy_if_different ("[^"]*"|[^ "]+)' |
            sed -E 's/^copy_if_different //; s/^"(.*)"$/\1/' | sort -u
    }
    stamp=desk/app/service-package.stamp
    taken=$(takes "$stamp")
    [ -n "$taken" ] || fail "no build step makes $stamp"
    sources=$(copied "$stamp")
    grep -q '/server/service/control/checkFiles\.sh$' <<<"$sources" || fail "the staging copies no checkFiles.sh: $sources"
    while IFS= read -r f; do
        grep -qxF "$f" <<<"$taken" || fail "the staging copies $f but does not take it: a change of it is not staged again"
    done <<<"$sources"
    stamp=run-material/big/.made
    taken=$(takes "$stamp")
    folder=$( (cd "$build" && ninja -t commands -s "$stamp") | grep -oE -- '--sources ("[^"]*"|[^ "]+)' | head -n 1 |
        sed -E 's/^--sources //; s/^"(.*)"$/\1/')
    [ -d "$folder" ] || fail "the update material's command names no folder of sources"
    while IFS= read -r -d '' f; do
        grep -qxF "$f" <<<"$taken" || fail "the update material takes $f but does not follow it: a change of it is not made again"
    done < <(find "$folder" -type f -print0)
    ;;
desk-again)
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    checkout "$tmp/check out"
    fake_build
    # A folder of this computer that the controller has too (its /var is an overlay over ours):
    # PraxaDesk exports there as a user chose.
    view=$(mktemp -d "/var/tmp/run command test.XXXXXX")
    trap 'rm -rf "$view"; cleanup' EXIT
    # The stand-in says where it runs and in which namespaces, writes an export and a temporary
    # file, and names any file of the controller's that it sees.
    {
        printf '#!/bin/bash\nview=%q\n' "$view"
        cat <<'DESK'
echo "stand-in desk $$ on $DISPLAY: $(xdotool getdisplaygeometry) in $PWD"
echo "stand-in desk $$ namespaces: $(readlink /proc/self/ns/mnt /proc/self/ns/pid /proc/self/ns/net | paste -sd ' ')"
echo "stand-in desk $$ temporary files: $TMPDIR"
echo "exported by $$" >"$view/export-$$.csv"
: >"$TMPDIR/praxa-$$"
for f in /tmp/.vc/env /PraxaServer/control/version.json /velmo/userdata/project/properties/controllerType.json; do
    [ -e "$f" ] && echo "stand-in desk $$ sees the controller's $f"
done
exec sleep 3600
DESK
    } >"$fake/desk/app/PraxaDesk"
    chmod 755 "$fake/desk/app/PraxaDesk"

    # A display of our own.
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null; rm -rf "$view"; cleanup' EXIT
    for ((i = 0; i < 1200; i++)); do
        [ -s "$tmp/display" ] && break
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended: $(cat "$tmp/xvfb.log")"
        sleep 0.1
    done
    [ -s "$tmp/display" ] || fail "Xvfb gave no display within 120 s"
    display=:$(cat "$tmp/display")

    # The run command on a terminal that passes each key at once (as some do), its keys from a pipe
    # that stays open.
    out=$tmp/out.log
    mkfifo "$tmp/keys"
    exec 7<>"$tmp/keys"
    (cd "$tmp/check out" && DISPLAY=$display PRAXA_RUN_BUILD=$fake PRAXA_RUN_DIR=$run_dir SHELL=/bin/bash \
        RUN_TEST_MARK=$RUN_MARK \
        exec script -qfec "stty -icanon; exec bash scripts/run.sh" /dev/null) <&7 >"$out" 2>&1 &
    run=$!
    key() { printf '%s' "$1" >&7; }
    # desks: the stand-in desks started so far, one pid a line.
    desks() { grep -o 'stand-in desk [0-9]* on ' "$out" | cut -d' ' -f3; }
    await 60 "Press d and Enter here to open PraxaDesk again once it has ended (its window closed)."
    await 240 "stand-in desk "
    first=$(desks | head -n 1)
    seen "stand-in desk $first on $display: 640 480 in $run_dir/desk" || fail "the desk did not run on the display from the run's folder"
    controller=$(sed -n 's/.*nsenter -t \([0-9]*\) .*/\1/p' "$out" | head -n 1)
    [ -n "$controller" ] || fail "the run did not name its controller"
    # PraxaDesk is this computer: its files, processes and display are ours; only its network is
    # the controller's.
    await 60 "stand-in desk $first namespaces: "
    ours="$(readlink /proc/self/ns/mnt) $(readlink /proc/self/ns/pid) $(readlink "/proc/$controller/ns/net")"
    seen "stand-in desk $first namespaces: $ours" ||
        fail "the desk does not run in this computer's mount and PID namespaces and the controller's network namespace ($ours)"
    await 60 "stand-in desk $first temporary files: "
    seen "stand-in desk $first sees the controller's " && fail "the desk sees the controller's files"
    desk_tmp=$(sed -n "s/^stand-in desk $first temporary files: //p" "$out" | tr -d '\r')
    [ -e "$desk_tmp/praxa-$first" ] || fail "the desk's temporary folder $desk_tmp is not this computer's"
    # While it runs, d opens no second one.
    key $'d\n'
    await 60 "run: PraxaDesk runs (process $first)"
    # Closed (as by the window manager), it ends; the robot stays and d opens it again.
    kill -TERM "$first"
    await 60 "run: PraxaDesk ended; the robot stays up until Ctrl-C, d and Enter opens PraxaDesk again"
    # A key and its Enter more than the terminal's read time-out apart still make the line.
    key d
    sleep 1.5
    key $'\n'
    await 60 "run: PraxaDesk opened again (process "
    for ((i = 0; i < 300; i++)); do
        [ "$(desks | wc -l)" -ge 2 ] && break
        sleep 0.2
    done
    [ "$(desks | wc -l)" -eq 2 ] || fail "not one more desk after d"
    second=$(desks | tail -n 1)
    seen "run: PraxaDesk opened again (process $second)" && kill -0 "$second" 2>/dev/null || fail "the desk opened again does not run"
    [ -e "/proc/$controller" ] && [ "$(grep -c 'nsenter -t ' "$out")" -eq 1 ] || fail "the robot did not stay the same"
    await 60 "stand-in desk $second temporary files: "
    # Ctrl-C on the terminal ends the run and all in it.
    pressed_at=$(wc -l <"$out")
    key $'\003'
    ended_by_ctrl_c
    for ((i = 0; i < 300; i++)); do
        [ -e "/proc/$controller" ] || kill -0 "$second" 2>/dev/null || break
        sleep 0.1
    done
    [ -e "/proc/$controller" ] && fail "the controller outlived the run"
    kill -0 "$second" 2>/dev/null && fail "the desk outlived the run"
    # What the desks exported stays on this computer; their temporary files go with the run.
    for desk in "$first" "$second"; do
        [ "$(cat "$view/export-$desk.csv" 2>/dev/null)" = "exported by $desk" ] ||
            fail "the export of desk $desk is not in this computer's $view after the run"
    done
    [ -e "$desk_tmp" ] && fail "the desk's temporary folder $desk_tmp outlived the run"
    ;;
ctrl-c)
    tmp=$(mktemp -d "/tmp/run command test.XXXXXX")
    checkout "$tmp/check out"
    fake_build
    # A stand-in for PraxaDesk that is a client of the run's private X server, as PraxaDesk is: a
    # window of its name and a log that says its update configuration arrived. The run then looks
    # for the controller in the window, following PraxaDesk. It leaves a helper in a session of
    # its own (as a program started detached) that does not end on TERM.
    cat >"$fake/desk/app/PraxaDesk" <<'DESK'
#!/bin/bash
(trap '' TERM && exec setsid sleep 3600) &
logs="Log-VELMO Maintenance tool"
mkdir -p "$logs"
echo "$(date '+%F %T.000'),DEBUG(main.cpp:1,main):updateconfig.json download ---------------------------------------------->true" \
    >"$logs/$(date +%Y%m%d%H%M%S).000-dbg.log"
exec display -title "VELMO Maintenance tool" -size 1366x768 xc:white
DESK
    chmod 755 "$fake/desk/app/PraxaDesk"
    # Without a display, on a terminal: its Ctrl-C goes to every process of the run's group.
    out=$tmp/out.log
    : >"$out"
    mkfifo "$tmp/keys"
    exec 7<>"$tmp/keys"
    (cd "$tmp/check out" && PRAXA_RUN_BUILD=$fake PRAXA_RUN_DIR=$run_dir SHELL=/bin/bash RUN_TEST_MARK=$RUN_MARK \
        exec env -u DISPLAY script -qfec "exec bash scripts/run.sh" /dev/null) <&7 >"$out" 2>&1 &
    run=$!
    await 240 "run: update material in place; searching for the controller"
    controller=$(sed -n 's/.*nsenter -t \([0-9]*\) .*/\1/p' "$out" | head -n 1)
    [ -n "$controller" ] || fail "the run did not name its controller"
    # Ctrl-C reaches the terminal's foreground process group: the run's, without its X server and
    # PraxaDesk, which the run ends itself after its own part (ended by the Ctrl-C at once, they left
    # the run telling of a PraxaDesk that ended, or of a window it could not find).
    read -r runner <"$run_dir/run.lock" && read -r stat <"/proc/$runner/stat" || fail "no run command in $run_dir/run.lock"
    read -r -a fields <<<"${stat##*) }"
    foreground=${fields[5]}
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        read -r -a fields <<<"${stat##*) }"
        [ "${fields[2]}" = "$foreground" ] || continue
        name=${stat#*(}
        case ${name%%)*} in Xvfb | display*) fail "Ctrl-C would reach ${name%%)*} (${f%/stat}) at once" ;; esac
    done
    # Pressed twice, as an impatient user does: the second cuts the clean-up short in nothing.
    pressed_at=$(wc -l <"$out")
    printf '\003' >&7
    sleep 0.5
    printf '\003' >&7
    ended_by_ctrl_c
    for ((i = 0; i < 300; i++)); do
        [ -e "/proc/$controller" ] || break
        sleep 0.1
    done
    [ -e "/proc/$controller" ] && fail "the controller outlived the run by 30 s"
    ;;
*)
    echo "usage: run_command_test.sh not-root|arguments|second|material|unchanged|desk-again|ctrl-c BUILD" >&2
    exit 2
    ;;
esac
echo "passed"
