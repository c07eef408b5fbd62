#!/usr/bin/env bash
# KESTRUNv2 and the driver stand-in going away under it, on the virtual desktop (run under
# scripts/with-desktop.sh):
#   - a driver event of type 2 makes the running panel read it and refresh its lists;
#   - after kill -9 of kestrun-driverd and a new start, events 2 and 3 still do, on the new
#     driver, and event 5 is read and dropped;
#   - a unit plugged in while the driver stays reopens the unit list but not the notifier.
# Usage: driver_restart_test.sh KESTRUNv2 kestrun-driverd kestrun-driverctl
set -uo pipefail
app=$1 driverd=$2 driverctl=$3
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
title='^Orvandel KESTRUN$'
panel= driver=
cleanup() {
  [ -n "$panel" ] && kill "$panel" 2>/dev/null
  [ -n "$driver" ] && kill "$driver" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$work/app.log" ] && { echo "--- app log:" >&2; cat "$work/app.log" >&2; }; exit 1; }
source "$(dirname "$0")/desktop.sh"

start_driver() {
  "$driverd" --units 1 >>"$work/driver.log" 2>&1 &
  driver=$!
  wait_for 10 "$driverctl" state || fail "the driver stand-in did not start"
}
# How many requests of that code the driver received on the control-device handles since the
# last clear-log, with that outcome (ok or failed).
count() {  # count CODE ok|failed
  local test='.status == 0'
  [ "$2" = failed ] && test='.status != 0'
  "$driverctl" state |
    jq "[.requests[] | select(.code == \"$1\" and .handle == \"control-2\" and ($test))] | length"
}
notification=0x80882828 clock_info=0x808828c0 buffer_settings=0x80882a88 device_ids=0x80882860
register_event=0x80882820
at_least() { [ "$(count "$2" "$3")" -ge "$1" ]; }  # at_least N CODE ok|failed
# event TYPE REFRESHES: the panel reads the event (and finds none after it) and refreshes that
# many times.
event() {
  "$driverctl" clear-log >/dev/null || fail "clear-log"
  "$driverctl" event "$1" >/dev/null || fail "event $1"
  wait_for 10 at_least 1 $notification failed ||
    fail "$3: event $1 was not read (requests: $("$driverctl" state | jq -c '[.requests[] | .code]'))"
  sleep 0.5
  [ "$(count $notification ok)" -eq 1 ] || fail "$3: event $1 was read $(count $notification ok) times"
  [ "$(count $clock_info ok)" -eq "$2" ] || fail "$3: event $1 gave $(count $clock_info ok) clock reads, expected $2"
  [ "$(count $buffer_settings ok)" -eq "$2" ] ||
    fail "$3: event $1 gave $(count $buffer_settings ok) latency reads, expected $2"
}

start_driver
"$app" >>"$work/app.log" 2>&1 &
panel=$!
wait_for 15 sh -c "xdotool search --name '$title' | head -1 | grep -q ." || fail "no control panel window"
win=$(xdotool search --name "$title" | head -1)
wait_for 10 hidden "$win" || fail "the control panel did not hide behind its icon"

echo "--- a driver event refreshes the lists"
event 2 1 "before the restart"

echo "--- kill -9 of the driver and a new start"
"$driverctl" clear-log >/dev/null
kill -KILL "$driver"
wait "$driver" 2>/dev/null
driver=
sleep 0.5
start_driver
# The panel sees the driver's interface come back and reads the units again.
wait_for 15 at_least 2 $device_ids ok ||
  fail "the panel did not read the units of the new driver"
sleep 1
alive "$panel" || fail "the control panel ended with the driver"
event 2 1 "after the restart"
event 3 1 "after the restart"
event 5 0 "after the restart"

echo "--- a unit plugged in while the driver stays: the notifier keeps its handle"
"$driverctl" clear-log >/dev/null
"$driverctl" plug >/dev/null || fail "plug"
wait_for 15 at_least 2 $device_ids ok ||
  fail "the panel did not read the units after the plug"
sleep 1
[ "$(count $register_event ok)" -eq 0 ] || fail "a plug registered the notifier's event again"
event 2 1 "after the plug"

echo "--- -e ends the panel"
"$app" -e >>"$work/app.log" 2>&1 || fail "-e: exit status $?"
wait_for 15 gone "$panel" || fail "the control panel is still running after -e"
wait "$panel" || fail "the control panel ended with status $?"
panel=
echo "PASS"
