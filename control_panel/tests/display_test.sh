#!/usr/bin/env bash
# KESTRUNv2 and its X display, on private X servers killed under it (run under
# scripts/with-desktop.sh, whose desktop is the working display of the later starts):
#   - with no display (a display number nobody serves, DISPLAY unset) a start says so and ends
#     with status 1, and a later start on a working display shows its icon (no ghost instance);
#   - the X server killed while the program hides in the tray, while its dialog is shown and
#     30 ms into its start ends it with status 1 and one line naming the display, never by a
#     signal, and the next start shows its icon;
#   - window-channel sockets of killed instances are removed at start, a live one's is kept.
# Usage: display_test.sh KESTRUNv2 kestrun-driverd kestrun-driverctl
set -uo pipefail
app=$1 driverd=$2 driverctl=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
home_display=$DISPLAY
title='^Orvandel KESTRUN$'
pids=()
driver=

source "$here/desktop.sh"
source "$here/../../scripts/desktop/private-x.sh"
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  [ -n "$driver" ] && kill "$driver" 2>/dev/null
  x_down
  # What has not ended on TERM within 10 s is killed, so that the end is bounded too.
  wait_for 10 eval '[ -z "$(jobs -pr)" ]' || kill -KILL $(jobs -pr) 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- the program's output:" >&2
  cat "$work/app.log" >&2
  exit 1
}
start() {  # start ARGS...: a control panel in the background on $DISPLAY; its pid in $last
  : >"$work/app.log"
  "$app" "$@" >>"$work/app.log" 2>&1 &
  last=$!
  pids+=("$last")
}
# Every X client call is bounded: a client waits for as long as its server does not answer (a
# server that another client holds grabbed, or that is stopped), and wait_for bounds only the
# time between calls.
icon() { xc xdotool search --classname kestrun-tray; }
no_icon() { icon; [ $? -eq 1 ]; }  # xdotool found none (not: the call failed or timed out)
# The dialog's window in $win. A search fails as a whole when a window goes away while it looks
# (BadWindow), as windows of a starting program do: it is tried again.
find_dialog() { win=$(xc xdotool search --name "$title" 2>/dev/null | head -1); [ -n "$win" ]; }
# The window exists and is not mapped (not: the call failed).
unmapped() { xc xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
# ended PID SECONDS STATUS WHAT: the process ends within the time with that status.
ended() {
  wait_for "$2" gone "$1" || fail "$4: still running after $2 s"
  wait "$1"
  local rc=$?
  [ $rc -eq "$3" ] || fail "$4: exit status $rc, expected $3"
}
# The one line the program writes about the display, naming it.
said_display() {  # said_display DISPLAY WHAT
  local n
  n=$(grep -c -F -e "KESTRUNv2: " "$work/app.log" | head -1)
  grep "^KESTRUNv2: " "$work/app.log" | grep -q -F -e "$1" || fail "$2: no line naming the display $1"
  [ "$n" -eq 1 ] || fail "$2: $n lines from the program, expected one"
}
# A start on the working display comes up as the one instance, and -e ends it.
comes_up() {  # comes_up WHAT
  export DISPLAY=$home_display
  start
  local pid=$last
  wait_for 20 icon || fail "$1: the next start on a working display shows no icon"
  alive "$pid" || fail "$1: the next start ended (handed over to a ghost?)"
  start -e
  ended "$last" 15 0 "$1: -e"
  ended "$pid" 15 0 "$1: the instance closed by -e"
}

"$driverd" --units 1 >"$work/driver.log" 2>&1 &
driver=$!
wait_for 10 "$driverctl" state || fail "the driver stand-in did not start"

echo "--- no display"
x_unserved
dead_display=$x_display
for how in "a display nobody serves" "DISPLAY unset"; do
  if [ "$how" = "DISPLAY unset" ]; then unset DISPLAY; else export DISPLAY=$dead_display; fi
  start
  ended "$last" 20 1 "$how"
  grep -q "^KESTRUNv2: .*cannot open display" "$work/app.log" || fail "$how: no \"cannot open display\" line"
  comes_up "$how"
done

echo "--- the X server killed under the program"
for when in hidden shown start-up; do
  x_up || fail "no private X server"
  start
  pid=$last
  case $when in
  hidden)
    wait_for 20 icon || fail "$when: no tray icon"
    wait_for 20 find_dialog || fail "$when: no dialog window"
    wait_for 10 unmapped "$win" || fail "$when: the window stays on the screen"
    ;;
  shown)
    wait_for 20 icon || fail "$when: no tray icon"
    wait_for 20 find_dialog || fail "$when: no dialog window"
    start  # a second start shows the first one's dialog
    ended "$last" 15 0 "$when: the second start"
    wait_for 10 viewable "$win" || fail "$when: the dialog is not shown"
    ;;
  start-up) sleep 0.03 ;;
  esac
  : >"$work/app.log"
  x_kill
  ended "$pid" 20 1 "$when"
  said_display "$x_display" "$when"
  comes_up "$when"
done

echo "--- window-channel sockets of killed instances"
sockets() { (cd "$XDG_RUNTIME_DIR/kestrun" && ls -1 wnd-*.sock 2>/dev/null | sort | tr '\n' ' '); }
export DISPLAY=$home_display
# An instance stopped and a start waiting to raise it, both with their sockets, both killed;
# then the instance that comes up killed too.
start
killed=("$last")
wait_for 20 icon || fail "no tray icon"
kill -STOP "$last"
start
killed+=("$last")
for p in "${killed[@]}"; do
  wait_for 20 test -S "$XDG_RUNTIME_DIR/kestrun/wnd-$p.sock" || fail "no window socket of $p"
done
# Both checked before either is killed: the waiting start ends as soon as the stopped one is gone.
for p in "${killed[@]}"; do
  alive "$p" || fail "$p ended before it was killed"
done
for p in "${killed[@]}"; do
  kill -KILL "$p"
  wait "$p" 2>/dev/null
done
[ "$(sockets | wc -w)" -ge 1 ] || fail "no socket of the killed processes is left: $(sockets)"
for round in 1 2; do
  start
  live=$last
  wait_for 20 icon || fail "the start after the killed ones shows no icon"
  [ "$(sockets)" = "wnd-$live.sock " ] || fail "after a start: $(sockets), expected only wnd-$live.sock"
  [ $round -eq 2 ] && break
  kill -KILL "$live"
  wait "$live" 2>/dev/null
  wait_for 10 no_icon || fail "the killed instance's icon stays"
done
start  # hands over to the live instance, and must leave its socket alone
ended "$last" 15 0 "the second start"
[ "$(sockets)" = "wnd-$live.sock " ] || fail "after a second start: $(sockets), expected only wnd-$live.sock"
start -e
ended "$last" 15 0 "-e"
ended "$live" 15 0 "the live instance closed by -e"
[ -z "$(sockets)" ] || fail "sockets left after the last instance ended: $(sockets)"

echo "PASS"
