#!/usr/bin/env bash
# The single instance of KESTRUNv2 between real processes, on the virtual desktop (run under
# scripts/with-desktop.sh), with the driver stand-in serving one unit:
#   - "-e" with none running opens and closes the device objects and shows nothing;
#   - a first start hides behind its tray icon; a second start restores and raises the first
#     instance's window and ends;
#   - a start killed while it holds the start-up mutex does not block the next one;
#   - "-e" while one runs ends both;
#   - 20 starts at once leave exactly one running instance.
# Usage: instances_test.sh KESTRUNv2 kestrun-driverd kestrun-driverctl kst_cp_mutex_probe
set -uo pipefail
app=$1 driverd=$2 driverctl=$3 probe=$4
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
title='^Orvandel KESTRUN$'
pids=()      # every process started here, ended at the end by its id
driver=

cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  [ -n "$driver" ] && kill "$driver" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/desktop.sh"
windows() { xdotool search --name "$title" 2>/dev/null | wc -l; }
start() {  # start ARGS...: a control panel in the background; its pid in $last
  "$app" "$@" >>"$work/app.log" 2>&1 &
  last=$!
  pids+=("$last")
}
# waits for the process to end and checks how; the status is what the library's exit gives.
ended() {  # ended PID SECONDS WHAT
  wait_for "$2" gone "$1" || fail "$3: still running after $2 s"
  wait "$1"; local rc=$?
  [ $rc -eq 0 ] || fail "$3: exit status $rc"
}
only_window() {  # the one window of the control panel, in $win
  wait_for 15 sh -c "[ \$(xdotool search --name '$title' 2>/dev/null | wc -l) -eq 1 ]" ||
    fail "$1: expected exactly one control panel window, found $(windows)"
  win=$(xdotool search --name "$title" | head -1)
}

"$driverd" --units 1 >"$work/driver.log" 2>&1 &
driver=$!
wait_for 10 "$driverctl" state || fail "the driver stand-in did not start"
count_requests() {  # count_requests HANDLE: version requests received on that kind of handle
  "$driverctl" state | jq "[.requests[] | select(.code == \"0x80882804\" and .handle == \"$1\")] | length"
}

echo "--- -e with none running"
start -e
e_pid=$last
seen=0
while alive "$e_pid"; do
  [ "$(windows)" -eq 0 ] || seen=1
  sleep 0.02
done
ended "$e_pid" 5 "-e with none running"
[ $seen -eq 0 ] || fail "-e with none running showed a window"
[ "$(windows)" -eq 0 ] || fail "-e with none running left a window"
[ "$(count_requests control-2)" -ge 1 ] || fail "-e did not open the control device"
[ "$(count_requests interface-2)" -ge 1 ] || fail "-e did not open the device interface"

echo "--- a first start hides behind its tray icon"
start
first=$last
only_window "first start"
first_win=$win
wait_for 10 xdotool search --classname kestrun-tray || fail "the first instance has no tray icon"
wait_for 10 hidden "$first_win" || fail "the first instance's window stays on the screen"

echo "--- a second start raises the hidden first instance and ends"
start
ended "$last" 15 "second start"
wait_for 10 viewable "$first_win" || fail "the second start did not restore the first instance"
alive "$first" || fail "the first instance ended"
only_window "after the second start"
[ "$win" = "$first_win" ] || fail "another window appeared"
active=$(xdotool getactivewindow 2>/dev/null)
[ "$active" = "$first_win" ] || fail "the first instance is not the active window (active: $active)"

echo "--- a start killed while holding the start-up mutex does not block the next"
[ "$("$probe" "KESTRUN App")" = free ] || fail "the start-up mutex is held with no start in progress"
# With the first instance stopped, a second start takes the mutex and then waits for the first
# instance to answer.
kill -STOP "$first"
start
holder=$last
wait_for 10 sh -c "[ \"\$('$probe' 'KESTRUN App')\" = held ]" || fail "the waiting start does not hold the mutex"
sleep 0.3
alive "$holder" || fail "the start holding the mutex ended on its own"
kill -KILL "$holder"
wait "$holder" 2>/dev/null
kill -CONT "$first"
start
ended "$last" 15 "the start after the killed one"
alive "$first" || fail "the first instance ended"
[ "$("$probe" "KESTRUN App")" = free ] || fail "the start-up mutex stays held"

echo "--- -e while one runs ends both"
start -e
ended "$last" 15 "-e while one runs"
ended "$first" 15 "the running instance closed by -e"
wait_for 10 sh -c "[ \$(xdotool search --name '$title' 2>/dev/null | wc -l) -eq 0 ]" || fail "a window is left after -e"

echo "--- 20 starts at once leave exactly one instance"
crowd=()
for i in $(seq 20); do
  start
  crowd+=("$last")
done
only_window "20 starts"
end=$((SECONDS + 60))
while :; do
  running=()
  for p in "${crowd[@]}"; do alive "$p" && running+=("$p"); done
  [ ${#running[@]} -le 1 ] && break
  [ $SECONDS -ge $end ] && fail "${#running[@]} of the 20 starts still run after 60 s"
  sleep 0.1
done
[ ${#running[@]} -eq 1 ] || fail "no instance is left of the 20 starts"
for p in "${crowd[@]}"; do
  [ "$p" = "${running[0]}" ] && continue
  wait "$p"; rc=$?
  [ $rc -eq 0 ] || fail "a start that found the running instance ended with status $rc"
done
only_window "after 20 starts"
sleep 1
alive "${running[0]}" || fail "the one instance left ended"
[ "$(windows)" -eq 1 ] || fail "$(windows) windows after 20 starts"
start -e
ended "$last" 15 "the closing start"
ended "${running[0]}" 15 "the instance of the 20 starts"

echo "PASS"
