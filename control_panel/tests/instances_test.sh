#!/usr/bin/env bash
# The single instance of KESTRUNv2 between real processes, on the virtual desktop (run under
# scripts/with-desktop.sh), with the driver stand-in serving one unit:
#   - "-e" with none running opens and closes the device objects and shows nothing;
#   - a first start hides behind its tray icon; a second start restores and raises the first
#     instance's window and ends;
#   - a start killed while it holds the start-up mutex does not block the next one;
#   - "-e" while one runs ends both;
#   - 20 starts at once leave exactly one running instance;
#   - with the running instance stopped (SIGSTOP), "-e" and a start queued behind it give up
#     within 30 s with a non-zero status, the "-e" naming the stopped process, and leave the
#     start-up mutex free; once the stopped instance is gone, a start comes up again;
#   - "-e" against a running instance it cannot reach (its window socket removed) ends with a
#     non-zero status, naming that process, rather than reporting success;
#   - two "-e" at once close the panel and both end with status 0, 10 rounds of 10; a plain
#     start racing a "-e" ends with status 0 and leaves at most one panel;
#   - a "-e" that reaches the panel while its clock-source choice keeps it busy (the driver
#     held up under it, then its 5 s wait) closes it.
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

up() {  # up WHAT: a control panel started and hidden behind its icon; $panel, its window $win
  start
  panel=$last
  only_window "$1"
  wait_for 10 hidden "$win" || fail "$1: the control panel did not finish its start"
}
told_failure() { grep -E "cannot reach|did not answer" "$work/app.log"; }

echo "--- two -e at once: both end with status 0 and the panel is gone, 10 rounds"
for round in $(seq 10); do
  up "round $round"
  : >"$work/app.log"
  start -e
  a=$last
  start -e
  b=$last
  ended "$a" 30 "round $round: the first -e"
  ended "$b" 30 "round $round: the second -e"
  ended "$panel" 15 "round $round: the panel closed by -e"
  ! told_failure || fail "round $round: a -e reported a failure"
done
[ "$(windows)" -eq 0 ] || fail "a window is left after the rounds of two -e"

echo "--- a plain start racing a -e: status 0 and at most one panel, 6 rounds"
for round in $(seq 6); do
  up "race $round"
  : >"$work/app.log"
  start -e
  closer=$last
  start
  racer=$last
  ended "$closer" 30 "race $round: the -e"
  wait_for 15 gone "$panel" || fail "race $round: the panel closed by -e still runs"
  wait "$panel" || fail "race $round: the closed panel ended with status $?"
  # The plain start either handed over to the panel before the -e closed it, or runs as the
  # panel itself.
  sleep 1
  if alive "$racer"; then
    only_window "race $round: the start that runs as the panel"
    wait_for 10 hidden "$win" || fail "race $round: the start that runs as the panel did not finish its start"
    start -e
    ended "$last" 30 "race $round: the -e closing the racing start"
  fi
  ended "$racer" 30 "race $round: the racing start"
  ! told_failure || fail "race $round: a start reported a failure"
  [ "$(windows)" -eq 0 ] || fail "race $round: $(windows) windows are left"
done

echo "--- a -e while the panel is busy with a clock-source choice closes it"
# Drop-down lists are popups named "menu"; the dialog's client area starts 3 pixels right of
# its frame and 20 below its caption.
popups() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null | sort; }
interface_opened() { [ "$("$driverctl" state | jq '[.requests[] | select(.handle == "interface-2")] | length')" -ge 1 ]; }
up "the busy panel"
busy=$panel busy_win=$win
start
ended "$last" 15 "the start that shows the busy panel"
wait_for 10 viewable "$busy_win" || fail "the busy panel was not shown"
# A start-up mutex held elsewhere keeps the -e waiting after it has opened its devices.
mkfifo "$work/hold"
"$probe" "KESTRUN App" hold <"$work/hold" >"$work/hold.out" &
holder=$!
pids+=("$holder")
exec 3>"$work/hold"
wait_for 10 grep -q holding "$work/hold.out" || fail "the probe does not hold the start-up mutex"
"$driverctl" clear-log >/dev/null
: >"$work/app.log"
# Without the pipe's write end, which only this shell may hold.
"$app" -e 3>&- >>"$work/app.log" 2>&1 &
closer=$!
pids+=("$closer")
wait_for 15 interface_opened ||
  fail "the -e did not open its devices"
sleep 0.5
# The clock-source list (100, 81 dialog units: 150, 132 pixels) opened, the driver held up,
# "S/PDIF" chosen: the choice waits for the driver, then 5 s.
geometry "$busy_win"
before=$(popups)
xdotool mousemove $((gx + 3 + 200)) $((gy + 23 + 142)) sleep 0.2 click 1
list=
end=$((SECONDS + 5))
while [ -z "$list" ]; do
  [ $SECONDS -ge $end ] && fail "the clock-source list did not open"
  sleep 0.1
  list=$(comm -13 <(echo "$before") <(popups) | tail -1)
done
sleep 0.3
geometry "$list"
kill -STOP "$driver"
xdotool mousemove $((gx + gw / 2)) $((gy + 3 * gh / 4)) sleep 0.2 click 1
sleep 0.5
exec 3>&-  # the -e takes the mutex and sends to the busy panel
wait_for 10 gone "$holder" || fail "the probe did not let the start-up mutex go"
sleep 1
kill -CONT "$driver"
ended "$closer" 30 "the -e that reached the busy panel"
ended "$busy" 15 "the busy panel closed by -e"
! told_failure || fail "the -e reported a failure"
[ "$("$driverctl" state | jq '[.units[] | select(.sync_type == 5)] | length')" -eq 1 ] ||
  fail "the clock-source choice did not reach the unit"

echo "--- a stopped instance: -e and the starts behind it give up"
gave_up() {  # gave_up PID WHAT: ends within 30 s with a non-zero status
  wait_for 30 gone "$1" || fail "$2: still running after 30 s"
  wait "$1"; local rc=$?
  [ $rc -ne 0 ] || fail "$2: exit status 0 though the running instance did not answer"
}
start
first=$last
only_window "the instance to stop"
first_win=$win
wait_for 10 hidden "$first_win" || fail "the instance to stop did not finish its start"
kill -STOP "$first"
: >"$work/app.log"
start -e
closer=$last
# Queued behind the closing start on the start-up mutex.
wait_for 10 sh -c "[ \"\$('$probe' 'KESTRUN App')\" = held ]" || fail "the closing start does not hold the mutex"
start
behind=$last
gave_up "$closer" "-e against the stopped instance"
gave_up "$behind" "a start behind it"
grep -q "process $first) did not answer" "$work/app.log" ||
  fail "the stopped process $first is not named: $(cat "$work/app.log")"
[ "$("$probe" "KESTRUN App")" = free ] || fail "the start-up mutex stays held after giving up"
alive "$first" || fail "the stopped instance ended"
kill -KILL "$first"
wait "$first" 2>/dev/null
start
again=$last
only_window "a start after the stopped instance is gone"
wait_for 10 xdotool search --classname kestrun-tray || fail "the start after the stopped instance has no tray icon"
alive "$again" || fail "the start after the stopped instance ended"
start -e
ended "$last" 15 "-e after the stopped instance"
ended "$again" 15 "the instance after the stopped one"

echo "--- -e against an instance it cannot reach"
start
lost=$last
only_window "the instance to lose"
wait_for 10 hidden "$win" || fail "the instance to lose did not finish its start"
rm -f "$XDG_RUNTIME_DIR"/kestrun/wnd-*.sock
: >"$work/app.log"
start -e
gave_up "$last" "-e against an unreachable instance"
grep -q "reach the running control panel (process $lost)" "$work/app.log" ||
  fail "the unreachable process $lost is not named: $(cat "$work/app.log")"
[ "$("$probe" "KESTRUN App")" = free ] || fail "the start-up mutex stays held after -e gave up"
kill "$lost"
wait "$lost" 2>/dev/null

echo "PASS"
