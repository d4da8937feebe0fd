#!/usr/bin/env bash
# On this computer, beside the virtual controller (scripts/run.sh): runs PraxaDesk from the program
# folder $1 as the engineer's computer. It runs in this computer's mount, PID and other namespaces
# (its files, /etc, /home, /tmp, its X display: what it exports, backs up or saves stays here) and
# only in the controller's network namespace (it reaches the robot over its network alone): $5 is
# the controller's first process, $6 a private folder for its temporary files and runtime folder.
# A restart that PraxaDesk asks for (it starts a copy of itself and ends) is followed; the run
# stays up until the run command ends it (Ctrl-C). $4, when given, is the file whose appearance
# asks for PraxaDesk again (d and Enter in the run command's terminal): one that has ended is
# started anew, on the same robot. Each PraxaDesk started runs in a session of its own, which
# $6/desks names (the run command ends those sessions at its end).
# With a display it opens there. Without one ($2: the screenshot folder) it runs on a private X
# server and is used as a user would, by clicks: it connects, chooses the newest package of
# the update material $3 in the version menu and runs a one-key upgrade, printing each step
# as the window shows it and the end; a screenshot every 3 s goes to $2/desk.png. A box that
# the job may come upon (the tool configuration notice, the low-resolution notice, release
# notes) is closed with its button; where the job stops, the boxes on screen are named.
set -uo pipefail
program=$1
shots=$2
material=$3
again=$4
controller=$5
private=$6
cd "$program" || exit 1
# The controller's network namespace, held open: a PraxaDesk started later joins this one, never a
# namespace of another process that took the controller's number after its end.
exec {netns}<"/proc/$controller/ns/net" || { echo "run-desk.sh: no controller (process $controller)" >&2; exit 1; }
[ "$(stat -L -c %i "/proc/self/fd/$netns")" != "$(stat -L -c %i /proc/self/ns/net)" ] ||
    { echo "run-desk.sh: process $controller is not in a network namespace of its own" >&2; exit 1; }
# Its temporary files (the password files of its SSH programs) go with the run.
mkdir -p -m 700 "$private/tmp" "$private/xdg" || exit 1
export TMPDIR=$private/tmp XDG_RUNTIME_DIR=$private/xdg

say() { echo "run: $*"; }
# in_controller CMD...: CMD inside the controller, as a shell entered there runs it.
in_controller() { nsenter -t "$controller" -a -r -w -- bash -c 'cd / && source /tmp/.vc/env && exec "$@"' in-controller "$@"; }

# --- PraxaDesk's process ---

desk=""
# desk_start: PraxaDesk from the program folder, in a session of its own, in the controller's
# network namespace (the namespace's descriptor is not passed on). Sets desk to its process.
desk_start() {
    setsid nsenter --net="/proc/self/fd/$netns" -- bash -c "exec ./PraxaDesk $netns<&-" &
    desk=$!
    echo "$desk" >>"$private/desks"
}

# desk_successor: prints the process of another PraxaDesk of this program folder in the
# controller's network namespace (the copy a restart started; one the user started from the
# folder is not), known by its file: the path a process shows can carry a prefix (seen from
# inside a chroot). Built-ins only: this computer runs hundreds of processes, and a program
# started per process took 15 s for one look on a busy machine.
desk_successor() {
    local exe pid state rest
    for exe in /proc/[0-9]*/exe; do
        [[ $exe -ef $program/PraxaDesk ]] || continue
        pid=${exe#/proc/}
        pid=${pid%/exe}
        [ "$pid" = "$desk" ] && continue
        [[ /proc/$pid/ns/net -ef /proc/self/fd/$netns ]] || continue
        read -r _ _ state rest 2>/dev/null <"/proc/$pid/stat" || continue
        [ "$state" = Z ] && continue
        echo "$pid"
        return 0
    done
    return 1
}

# desk_restarted: called when PraxaDesk restarted itself (the headless run finds its new log and
# window).
desk_restarted() { :; }

# desk_alive: true while PraxaDesk runs; one that ended after starting a copy of itself is
# followed to that copy.
desk_alive() {
    kill -0 "$desk" 2>/dev/null && return 0
    local next
    next=$(desk_successor) || return 1
    desk=$next
    # Its session (the copy was started in one of its own).
    local stat session
    read -r stat 2>/dev/null <"/proc/$desk/stat" && read -r _ _ _ session _ <<<"${stat##*) }" &&
        echo "$session" >>"$private/desks"
    say "PraxaDesk restarted (process $desk)"
    desk_restarted
}

# desk_stay_up: until the run command ends it, following PraxaDesk's restarts; an end without a
# restart (its window closed) is told once. PraxaDesk is started again when asked for ($again).
desk_stay_up() {
    local told=""
    while :; do
        if [ -n "$again" ] && [ -e "$again" ]; then
            rm -f "$again"
            if desk_alive; then
                say "PraxaDesk runs (process $desk)"
            else
                desk_start
                say "PraxaDesk opened again (process $desk)"
            fi
        fi
        if desk_alive; then
            told=""
        elif [ -z "$told" ]; then
            if [ -n "$again" ]; then
                say "PraxaDesk ended; the robot stays up until Ctrl-C, d and Enter opens PraxaDesk again"
            else
                say "PraxaDesk ended; the robot stays up until Ctrl-C"
            fi
            told=1
        fi
        sleep 1
    done
}

if [ -z "$shots" ]; then
    desk_start
    desk_stay_up
fi

# --- The headless run: a private X server, screenshots, the log, clicks ---

# The log this start of PraxaDesk writes (after a restart: the restarted one's).
logs="$program/Log-VELMO Maintenance tool"
log=""
find_log() {
    local f
    for f in "$logs"/*-dbg.log; do
        [ -e "$f" ] || continue
        grep -qxF "${f##*/}" <<<"$before" && continue
        log=$f
    done
    [ -n "$log" ]
}
logged() { [ -n "$log" ] && grep -qF -- "$1" "$log"; }
# The main window: only the shown one (Qt's hidden 1 x 1 leader window carries the same title
# and comes first).
window=""
find_window() {
    window=$(xdotool search --onlyvisible --name "^VELMO Maintenance tool$" 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
desk_restarted() {
    # The earlier start's log and boxes are not this one's.
    before+=$'\n'"${log##*/}"
    log=""
    window=""
    pressed=" "
    boxes_log_size=""
    boxes_events=""
    boxes_since=""
    vc_wait_until 30000 find_log && vc_wait_until 120000 find_window ||
        say "the restarted PraxaDesk shows no window yet"
}
# click X Y: a click at X, Y of the main window.
click() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
}

# Boxes over the window, as PraxaDesk logs them: "box N shown: CLASS NAME; texts: A | B;
# buttons: NAME "TEXT" at X,Y | ..." and "box N closed".
# open_boxes: the lines ("box N shown: ...") of the boxes on screen now.
open_boxes() {
    [ -n "$log" ] || return 0
    awk 'match($0, /box [0-9]+ shown: /) { id = substr($0, RSTART + 4); sub(/ .*/, "", id); line[id] = substr($0, RSTART); order[++n] = id }
         match($0, /box [0-9]+ closed$/) { id = substr($0, RSTART + 4); sub(/ .*/, "", id); delete line[id] }
         END { for (i = 1; i <= n; i++) if (order[i] in line) { print line[order[i]]; delete line[order[i]] } }' "$log"
}
box_texts() { local t=${1#*; texts: }; echo "${t%%; buttons: *}"; }
box_buttons() { grep -o '"[^"]*" at' <<<"${1#*; buttons: }" | sed 's/ at$//' | paste -sd, -; }
# tend_boxes: presses the button of a box the job may come upon, once per box, when it lies on
# top (the newest box on screen; a click on one below would hit the one above it) and no box has
# come or gone for a second: boxes come in bursts, and one shown between the look and the click
# lies on top and takes the click (an unpacking failure was closed so).
pressed=" "
boxes_log_size=""
boxes_events=""
boxes_since=""
tend_boxes() {
    [ -n "$window" ] && [ -n "$log" ] || return 0
    local line id button at size events now=${EPOCHREALTIME/./}
    now=$((now / 1000))
    # Only a log that grew can show or close a box.
    if size=$(stat -c %s "$log" 2>/dev/null) && [ "$size" != "$boxes_log_size" ]; then
        boxes_log_size=$size
        events=$(grep -cE 'box [0-9]+ (shown: |closed$)' "$log")
        if [ "$events" != "$boxes_events" ]; then
            boxes_events=$events
            boxes_since=$now
        fi
    fi
    [ -n "$boxes_since" ] && ((now - boxes_since >= 1000)) || return 0
    boxes_since=""
    while IFS= read -r line; do
        id=${line#box }
        id=${id%% *}
        [[ $pressed == *" $id "* ]] && continue
        case $line in
        *" shown: DlgMsgBox dlgLowResolution;"*) button=btnYes ;;
        *" shown: MessageWidget "*"; texts: 工具配置下载完毕"* | *" shown: MessageWidget "*"; texts: Tool configuration downloaded"*)
            button=btnConfirm ;;
        *" shown: FormPackageVersionDetail "*) button=btnClose ;;
        *) continue ;;
        esac
        at=$(grep -o "$button \"[^\"]*\" at [0-9]*,[0-9]*" <<<"$line" | head -n 1)
        [ -n "$at" ] || continue
        pressed+="$id "
        say "closing the box \"$(box_texts "$line")\" with its button ${button}"
        at=${at##* at }
        click "${at%,*}" "${at#*,}"
    done < <(open_boxes | tail -n 1)
}
# name_boxes: says which boxes are on screen.
name_boxes() {
    local line
    while IFS= read -r line; do
        say "on screen: the box \"$(box_texts "$line")\" (buttons: $(box_buttons "$line"))"
    done < <(open_boxes)
}

vc_wait_until() {
    local i
    for ((i = 0; i < $1 / 100; i++)); do
        "${@:2}" && return 0
        tend_boxes
        sleep 0.1
    done
    return 1
}
stop() {
    say "$*"
    name_boxes
    say "the screenshot shows where it stopped; PraxaDesk stays up until Ctrl-C"
    desk_stay_up
}
alive() { desk_alive || stop "PraxaDesk ended"; }
# wait_for MS TEXT: until the log holds TEXT (PraxaDesk still running).
wait_for() {
    local i
    for ((i = 0; i < $1 / 200; i++)); do
        logged "$2" && return 0
        alive
        tend_boxes
        sleep 0.2
    done
    return 1
}

# The private X server is this computer's (PraxaDesk runs here), on the first free display; only
# clients with its cookie ($shots/xauthority) get in, so that no other user of this computer reaches
# the window of a PraxaDesk that runs as root. Xvfb writes its display number once it takes clients
# (its socket file comes before that); it takes tens of seconds to start on a busy machine. It ends
# with this script (told by TERM, it removes its socket and lock files), and only so: in a session
# of its own, out of reach of the terminal's Ctrl-C, which it would take at once (PraxaDesk ending
# with it) while the run command ends this script first.
rm -f "$shots/display" "$shots/xauthority"
export XAUTHORITY=$shots/xauthority
(umask 077 && : >"$XAUTHORITY" && printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$(mcookie)" |
    xauth -q -f "$XAUTHORITY" nmerge -) || { echo "run-desk.sh: cannot write the X server's cookie" >&2; exit 1; }
setpriv --pdeathsig TERM -- setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp \
    3>"$shots/display" >"$shots/xvfb.log" 2>&1 &
xvfb=$!
# The screenshots' loop (below) goes with it.
shooter=""
trap 'kill $shooter "$xvfb" 2>/dev/null; wait $shooter "$xvfb"' EXIT
trap 'exit 143' TERM
for ((i = 0; i < 1200; i++)); do
    [ -s "$shots/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$shots/xvfb.log" >&2; echo "the private X server ended at its start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$shots/display" ] || { echo "the private X server gave no display within 120 s" >&2; exit 1; }
export DISPLAY=:$(<"$shots/display")
mkdir -p "$logs"
before=$(ls "$logs")
# PraxaDesk's own output goes beside the screenshots; its log holds what matters.
desk_start >"$shots/PraxaDesk.out" 2>&1

# Screenshots for as long as the X server runs: a restarted PraxaDesk opens there too.
shoot() { import -window root "png:$shots/desk.png.new" 2>/dev/null && mv -f "$shots/desk.png.new" "$shots/desk.png"; }
(while kill -0 "$xvfb" 2>/dev/null; do
    shoot
    sleep 3
done) &
shooter=$!

# Places in the window, from its corner.
connect_at=(116 62)   # title bar: connect
connect_face_at=(72 62) # its face left of its text
# rgb_at X Y: the colour the main window shows there, as R G B.
rgb_at() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root -crop "1x1+$((X + $1))+$((Y + $2))" txt:- 2>/dev/null |
        grep -o 'srgb([0-9]*,[0-9]*,[0-9]*)' | tr -c '0-9' ' '
}
# blue_at X Y: the main window shows the blue face of a primary button there.
blue_at() {
    set -- $(rgb_at "$1" "$2")
    [ $# -eq 3 ] && (($1 < 60 && $3 > 150))
}
# connect_shown: the green Connect button shows, that is the search lists a controller (while
# it searches, "Add manually" lies there and a click opens the dialog for addresses).
connect_shown() {
    set -- $(rgb_at "${connect_face_at[@]}")
    [ $# -eq 3 ] && (($1 < 120 && $2 > 160 && $3 < 140))
}
# click_connect_until CHECK...: clicks Connect whenever it shows, until CHECK holds after a click
# (60 tries, within 300 s: on a busy machine a look at the window takes long, and a box over it
# keeps Connect dimmed).
click_connect_until() {
    local try until=$((SECONDS + 300))
    for ((try = 0; try < 60 && SECONDS < until; try++)); do
        alive
        vc_wait_until 2000 connect_shown || continue
        click "${connect_at[@]}"
        "$@" && return 0
    done
    return 1
}
menu_at=(417 128)     # upgrade page: version menu
upgrade_at=(1225 128) # upgrade page: upgrade (right-aligned, its text's width varies)

read -r family package place <"$material/newest"
vc_wait_until 30000 find_log || stop "PraxaDesk wrote no log"
vc_wait_until 120000 find_window || stop "no window of PraxaDesk"
say "PraxaDesk is up; fetching its update material"
# The update configuration has arrived, and the update script and the service package it
# names newer than the program's are in place (the service package unpacked) once the
# program's own configuration carries their MD5.
config="$material/server/PraxaSuiteRelease/updateconfig.json"
config_seen=""
fetched() {
    local file entry md5
    if [ -z "$config_seen" ]; then
        logged "updateconfig.json download ---" && config_seen=$SECONDS
        return 1
    fi
    # The fetches it starts are logged right after it.
    ((SECONDS - config_seen >= 2)) || return 1
    for file in updatefirmware.lua:updatefirmware startServer.zip:startServer; do
        logged "Downloading http://127.0.0.1:22080/PraxaSuiteRelease/${file%%:*}" || continue
        entry=${file#*:}
        md5=$(grep "\"$entry\"" "$config" | grep -o '[0-9a-f]\{32\}')
        grep -qs "$md5" "$program"/config/*tmp/updateconfig.json || return 1
    done
}
vc_wait_until 180000 fetched || stop "the update material did not arrive from the update server"
say "update material in place; searching for the controller"

# Connect once the search has found the controller (the button shows then).
click_connect_until wait_for 2000 "=====>cabType="
logged "=====>cabType=" || stop "the controller was not found"
say "connecting (PraxaDesk starts PraxaServer on the controller)"
wait_for 120000 "connectSequence):connected to " || stop "the connection did not come up"
say "$(grep -o 'connectSequence):connected to .*' "$log" | tail -n 1 | cut -d: -f2-)"

# The version menu: the family, then the package at its place. Keys go only to a menu that is
# shown (a popup is a window of PraxaDesk's own; on a busy machine it can take seconds), and a
# choice that did not take is made again.
windows() { xdotool search --onlyvisible --pid "$desk" 2>/dev/null | wc -l; }
windows_over() { [ "$(windows)" -gt "$1" ]; }
sleep 2
chosen=""
for ((try = 0; try < 5; try++)); do
    alive
    shown=$(windows)
    click "${menu_at[@]}"
    if vc_wait_until 15000 windows_over "$shown"; then
        xdotool key Down Right
        if vc_wait_until 15000 windows_over "$((shown + 1))"; then
            for ((i = 1; i < place; i++)); do xdotool key Down; done
            xdotool key Return
            wait_for 10000 "upgradeFiles/$family/$package/${package}upgrade.ini" && { chosen=1; break; }
        fi
    fi
    # Whatever is still open is closed before the next try.
    windows_over "$shown" && xdotool key Escape Escape
    sleep 1
done
[ -n "$chosen" ] || stop "the version menu did not choose $family/$package"
say "chose $package ($family)"

# A moment to see the choice (and for a screenshot of it). A package already downloaded is
# first compared with the drives' servo parameters, and the button waits for that.
sleep 4
for ((try = 0; try < 20; try++)); do
    click "${upgrade_at[@]}"
    wait_for 3000 "one-key row:" && break
done
logged "one-key row:" || stop "the one-key upgrade did not start"
say "one-key upgrade of $package started"

# Each step as the window shows it, up to the end and the notice that comes with it (on some
# cabinets the window shows it ten seconds after the end).
shown=0
end=""
after=0
noticed=""
while [ -z "$end" ] || { [ -z "$noticed" ] && [ "$after" -lt 30 ]; }; do
    alive
    mapfile -t lines < <(grep -E 'one-key (row|notice): |one-key upgrade (finished|ended|failed): ' "$log")
    for ((; shown < ${#lines[@]}; shown++)); do
        line=${lines[shown]}
        case $line in
        *"one-key upgrade finished: 0"*) [ -z "$end" ] && end=success ;;
        *"one-key upgrade finished: "* | *"one-key upgrade ended: "* | *"one-key upgrade failed: "*)
            [ -z "$end" ] && end=failed
            say "${line:11:8} ${line#*one-key upgrade }"
            ;;
        *"one-key notice: "*)
            [ -n "$end" ] && noticed=1
            say "${line:11:8} notice: ${line#*one-key notice: }"
            ;;
        *) say "${line:11:8} ${line#*one-key row: }" ;;
        esac
    done
    [ -n "$end" ] && after=$((after + 1))
    sleep 0.5
done
if [ "$end" = success ]; then
    say "one-key upgrade: success"
else
    say "one-key upgrade: failed (the code and its text in the notice above)"
fi

# ---- The cabinet restart after the upgrade (as with the rocker switch at the cabinet's back) ----

# seen TEXT: how many lines of the log hold TEXT.
seen() { grep -cF -- "$1" "$log"; }
# more_than MS TEXT N: until more than N lines of the log hold TEXT.
more_than() {
    local i
    for ((i = 0; i < $1 / 200; i++)); do
        (($(seen "$2") > $3)) && return 0
        alive
        sleep 0.2
    done
    return 1
}
# The versions the controller reported: the control service's answer to the connect's version
# request, from which PraxaDesk writes the window's version labels (those of its cabinet's boards),
# as "KEY VERSION" lines.
version_keys=(control safeio feedback unio servo1 servo2 servo3 servo4 servo5 servo6 servo7 terminal boost)
reported_versions() {
    local reply key value
    reply=$(grep -E '/settings/version  (post|get)Reply  \{' "$log" | tail -n 1)
    reply=${reply#*Reply  }
    for key in "${version_keys[@]}"; do
        value=$(grep -o "\"$key\":\"[^\"]*\"" <<<"$reply" | head -n 1 | cut -d'"' -f4)
        [ -n "$value" ] && echo "$key $value"
    done
}
# The versions on one line.
one_line() { tr '\n' ' ' | sed 's/ $//; s/\([^ ]*\) \([^ ]*\) /\1 \2, /g'; }

# The one-key window's OK (it lies over the middle of the main window), and a place on the
# button beside its text.
ok_at=(638 703)
ok_face_at=(590 712)
advanced_at=(1208 128) # upgrade page without a chosen package: Advanced
advanced_face_at=(1208 144)
back_at=(1172 111)     # Advanced page: back
# OK closes the one-key window, as the user does before the restart.
close_upgrade_window() {
    local try
    for ((try = 0; try < 10; try++)); do
        blue_at "${ok_face_at[@]}" || return 0
        click "${ok_at[@]}"
        sleep 1
    done
    stop "the one-key window did not close"
}

cabinet_restart_and_versions() {
    local lost connects connected opened differs="" key want got
    close_upgrade_window
    say "versions the controller reported before the restart: $(reported_versions | one_line)"
    lost=$(seen "connectCount == 0")
    connects=$(seen "=====>cabType=")
    connected=$(seen "connectSequence):connected to ")
    say "restarting the cabinet: switched off"
    in_controller vc-ctl stop cabinet >>"$shots/cabinet.log" 2>&1 || stop "the cabinet did not switch off ($shots/cabinet.log)"
    more_than 120000 "connectCount == 0" "$lost" || stop "PraxaDesk did not see the controller go within 120 s"
    say "PraxaDesk lost the controller and searches; the cabinet is switched on"
    in_controller vc-ctl start cabinet >>"$shots/cabinet.log" 2>&1 || stop "the cabinet did not come up ($shots/cabinet.log)"
    say "the cabinet is up; connecting"
    click_connect_until more_than 2000 "=====>cabType=" "$connects"
    (($(seen "=====>cabType=") > connects)) || stop "the controller was not found after its restart"
    more_than 120000 "connectSequence):connected to " "$connected" || stop "the connection did not come up after the restart"
    say "$(grep -o 'connectSequence):connected to .*' "$log" | tail -n 1 | cut -d: -f2-)"
    say "versions the controller reported after the restart: $(reported_versions | one_line)"
    while read -r key want; do
        got=$(reported_versions | awk -v k="$key" '$1 == k { print $2 }')
        [ "$got" = "$want" ] || differs+="${differs:+, }$key ${got:-none}, the package has $want"
    done <"$material/expect/versions"
    [ -z "$differs" ] || stop "the controller does not report the package's versions: $differs"
    say "the controller reports the package's versions ($(cut -d ' ' -f 1 "$material/expect/versions" | paste -sd ' '))"
    # Advanced, refused after the upgrade until a restart, opens again.
    opened=$(seen "m_isUpgradeSuccessStatus  0")
    # With a package chosen the upgrade button lies there: never click it.
    blue_at "${advanced_face_at[@]}" && stop "the upgrade button lies where Advanced was looked for"
    click "${advanced_at[@]}"
    more_than 10000 "m_isUpgradeSuccessStatus  0" "$opened" || stop "Advanced did not open after the restart"
    say "Advanced opens again"
    sleep 4
    click "${back_at[@]}"
}

# The restart the upgrade asks for, then the window's versions against the package's.
[ "$end" = success ] && cabinet_restart_and_versions
say "PraxaDesk stays up until Ctrl-C"
desk_stay_up
