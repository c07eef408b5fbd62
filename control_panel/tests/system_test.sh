#!/usr/bin/env bash
# Both programs and the driver stand-in at once, on the virtual desktop with its tray (run under
# scripts/with-desktop.sh):
#   - the mixer and the control panel run side by side against one simulated unit;
#   - a second unit plugged in with kestrun-driverctl changes the shown control panel's lists
#     (sample rate 4 -> 2 entries, clock source 2 -> 3);
#   - a boost click in the control panel and a fader drag in the mixer both reach the unit;
#   - unplugging both units leaves both programs running (" No Device", clock source disabled),
#     and a unit plugged in again is listed again.
# Screenshots are left in OUTPUT_DIR: together.png, plugged.png, unplugged.png and
# control-panel.png (the control panel's window with two units).
# Usage: system_test.sh KESTRUNv2 KestrunMixer kestrun-driverd kestrun-driverctl OUTPUT_DIR
set -uo pipefail
cp_exe=$1 mixer_exe=$2 driverd=$3 driverctl=$4 out=$5
mkdir -p "$out"
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
export KESTRUN_DRIVER_SOCKET=$work/driver.sock
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../../mixer/gui_tests/checks.sh"
die() { echo "FAIL: $*" >&2; exit 1; }

ctl() { "$driverctl" --socket "$KESTRUN_DRIVER_SOCKET" "$@"; }
volume() { ctl state | jq ".units[0].mixer.feature[\"$1\"][\"$2\"].volume"; }
unit_count() { ctl state | jq '.units | length'; }
alive() { kill -0 "$1" 2>/dev/null; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# The first window a search finds, waiting for one (a search fails as a whole when any window
# goes away while it looks).
find_window() {
  local w
  for _ in $(seq 200); do
    w=$(xdotool search "$@" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}
shoot() { sleep 0.7; import -window root "$out/$1.png" && echo "screenshot: $out/$1.png"; }

#--- the driver, the mixer, the control panel ---------------------------------------------------
"$driverd" --socket "$KESTRUN_DRIVER_SOCKET" --units 1 >"$work/driverd.log" 2>&1 &
pids+=($!)
wait_for 100 ctl state || die "the driver stand-in did not start"
first_unit=$(ctl state | jq '.units[0].id')

# A private copy of the mixer: its state file lies beside it.
cp "$mixer_exe" "$work/KestrunMixer"
"$work/KestrunMixer" >"$work/mixer.log" 2>&1 &
mixer=$!
pids+=($mixer)
mixer_win=$(find_window --onlyvisible --name '^Orvandel Kestrun Mixer$') || die "the mixer's window did not appear"

"$cp_exe" >"$work/cp.log" 2>&1 &
cp=$!
pids+=($cp)
icon=$(find_window --classname kestrun-tray) || die "no tray icon"
cp_win=$(find_window --name '^Orvandel KESTRUN$') || die "no control panel window"
check "the control panel starts hidden behind its tray icon" 'wait_for 100 eval "! viewable $cp_win"'
# The tray icon's double click shows the dialog.
wait_for 100 viewable "$icon" || die "the tray icon is not docked"
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
check "a double click on the tray icon shows the control panel" 'wait_for 100 viewable "$cp_win"'

# Side by side: the mixer on the left, the control panel on the right.
xdotool windowmove "$mixer_win" 20 40
xdotool windowmove "$cp_win" 680 40
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$mixer_win")"; mx=$X; my=$Y
eval "$(xdotool getwindowgeometry --shell "$cp_win")"
# The control panel's client area, under its 3-pixel border and 20-pixel caption; dialog units
# of 6 x 13 base units (x * 1.5, y * 13 / 8).
cx=$((X + 3)); cy=$((Y + 23))
at() { echo $((cx + $1 * 3 / 2 + $3)) $((cy + $2 * 13 / 8 + $4)); }  # at X Y DX DY (dialog units, pixels)
click_at() { local x y; read -r x y < <(at "$@"); xdotool mousemove "$x" "$y" sleep 0.05 click 1; }
rate_face() { click_at 36 50 50 8; }
clock_face() { click_at 100 81 50 8; }
latency_face() { click_at 158 50 50 8; }
mapped_windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null | sort; }
# The drop-down list: the window of more than 20 x 10 pixels (one row) mapped since $before was
# taken, in $list, its geometry in LX, LY, LW, LH; false when there is none.
list_window() {
  local w
  list=
  for w in $(comm -13 <(echo "$before") <(mapped_windows)); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed 's/^/L/')"
    [ "${LWIDTH:-0}" -gt 20 ] && [ "${LHEIGHT:-0}" -gt 10 ] && { list=$w LW=$LWIDTH LH=$LHEIGHT; return 0; }
  done
  return 1
}
# Opens a combo box's list with face function $1: its window in $list, its geometry in LX, LY,
# LW, LH; false when no list opens.
open_list() {
  before=$(mapped_windows)
  "$1"
  for _ in $(seq 40); do
    sleep 0.05
    list_window && return 0
  done
  return 1
}
# Opens a combo box's list with face function $1, reads its height into $2, closes it again.
list_of() {
  open_list "$1" || { eval "$2="; return 1; }
  eval "$2=$LH"
  "$1"
  wait_for 40 eval '! xwininfo -id "$list" | grep -q IsViewable'
}
shoot together

list_of rate_face rates1; list_of clock_face clocks1
check "one unit: a sample-rate and a clock-source list" '[ -n "$rates1" ] && [ -n "$clocks1" ]'

#--- a second unit while the control panel is shown --------------------------------------------
ctl plug "Studio B" KS24060002 >/dev/null || die "plug failed"
check "the driver has two units" '[ "$(unit_count)" = 2 ]'
changed_lists() { list_of rate_face rates2 && list_of clock_face clocks2 && [ "$rates2" -lt "$rates1" ] && [ "$clocks2" -gt "$clocks1" ]; }
check "the plug changes the shown lists: fewer rates (${rates1}px before), one more clock source (${clocks1}px before)" \
  'wait_for 40 changed_lists'
echo "drop-down heights: rates $rates1 -> ${rates2:-?}, clock sources $clocks1 -> ${clocks2:-?}"
alive "$mixer" || fail "the mixer ended when a unit came"

# A latency chosen in the real list: "2.0 ms", its first entry.
open_list latency_face || fail "the latency list did not open"
# A press held for a moment: the list follows the pointer on a timer of its own.
xdotool mousemove $((LX + 30)) $((LY + 10)) sleep 0.2 mousedown 1 sleep 0.15 mouseup 1
check "a latency chosen in the list reaches the driver" 'wait_for 40 eval "[ \"\$(ctl state | jq .buffer_time)\" = 2000 ]"'

#--- a boost click and a fader drag reach the unit ----------------------------------------------
# Box 1019, "Line 3", at 131, 135 dialog units, 13 x 16 pixels.
click_at 131 135 6 8
check "the boost click reaches the unit: feature 11 channel 1 at +12 dB" 'wait_for 40 eval "[ \"\$(volume 11 1)\" = 3072 ]"'
check "the boost frame in the AV/C log" 'ctl state | jq -r ".avc[]" | grep -qx "00 08 B8 81 0B 10 02 01 02 02 0C 00"'
# The dialog stores the box's state after it has sent the frame.
boost3_stored() { jq -e '[.. | objects | select(has("Ch3Boost")) | .Ch3Boost.value] == [1]' "$XDG_CONFIG_HOME/kestrun/registry"; }
check "\"Ch3Boost\" = 1 in the registry profile" 'wait_for 100 boost3_stored'

# The mixer's first fader (pair 0, left): the panel lies at (0, 30) in the window, the fader's
# thumb at (36, 40) in the panel.
before=$(volume 5 1)
xdotool mousemove $((mx + 36)) $((my + 30 + 40)) sleep 0.05 mousedown 1
for i in $(seq 1 10); do xdotool mousemove $((mx + 36)) $((my + 30 + 40 + 10 * i)) sleep 0.02; done
xdotool mouseup 1
check "the fader drag reaches the unit: feature 5 channel 1 below $before" 'wait_for 40 eval "[ \"\$(volume 5 1)\" -lt $before ]"'
check "the boost stays" '[ "$(volume 11 1)" = 3072 ]'
shoot plugged
import -window "$cp_win" "$out/control-panel.png" && echo "screenshot: $out/control-panel.png"

#--- unplugging every unit leaves both programs running ----------------------------------------
second_unit=$(ctl state | jq '.units[1].id')
ctl unplug "$second_unit" >/dev/null || die "unplug failed"
back_to_one() { list_of rate_face r && [ "$r" = "$rates1" ]; }
check "one unit again: the four rates are back" 'wait_for 40 back_to_one'
ctl unplug "$first_unit" >/dev/null || die "unplug failed"
no_device() { list_of rate_face r && [ "$r" -lt "$rates2" ]; }
check "no unit: the sample-rate list holds one entry (\" No Device\")" 'wait_for 40 no_device'
check "no unit: the clock-source list is disabled and does not open" '! open_list clock_face'
check "the control panel still runs" 'alive "$cp"'
check "the mixer still runs" 'alive "$mixer"'
# A fader drag with no unit: nothing to reach, the mixer goes on.
xdotool mousemove $((mx + 36)) $((my + 30 + 140)) sleep 0.05 mousedown 1 mousemove $((mx + 36)) $((my + 30 + 60)) sleep 0.05 mouseup 1
sleep 0.3
check "the mixer survives a drag with no unit" 'alive "$mixer"'
shoot unplugged
ctl plug >/dev/null || die "plug failed"
check "a unit plugged in again is listed again" 'wait_for 40 back_to_one'

#--- both end as their users end them -----------------------------------------------------------
# The window manager may not answer an activation on a loaded machine (xdotool then finds no
# _NET_ACTIVE_WINDOW among what it supports and gives up): the focus is then set directly.
xdotool windowactivate --sync "$cp_win" || xdotool windowfocus --sync "$cp_win"
xdotool key Escape
# Ending takes well under a second alone; this run took 5 times as long as alone at a load of 45
# on 8 cores. 600 tries are at least 30 s, and still end the wait for a program that stays.
check "Escape ends the control panel" 'wait_for 600 eval "! alive $cp"'
check "the tray icon is gone" 'wait_for 600 eval "! xwininfo -id $icon"'
xdotool mousemove $((mx + 611 + 13)) $((my + 3 + 13)) sleep 0.05 click 1
check "the close button ends the mixer" 'wait_for 600 eval "! alive $mixer"'

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  echo "--- control panel"; cat "$work/cp.log"; echo "--- mixer"; tail -20 "$work/mixer.log"
  exit 1
fi
echo "all checks passed"
