#!/usr/bin/env bash
# The whole mixer against the driver daemon on a real desktop: a fader drag, a mute, a solo and
# an output choice reach the unit; closing writes the state file; a new start restores it.
# Usage (under scripts/with-desktop.sh):
#   panel_e2e_test.sh PATH/TO/KestrunMixer PATH/TO/kestrun-driverd PATH/TO/kestrun-driverctl OUTPUT_DIR
set -uo pipefail
exe=$1
driverd=$2
driverctl=$3
out=$4
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# A private copy of the program (its state file lies beside it), a private runtime folder and
# a private driver socket.
cp "$exe" "$work/KestrunMixer"
state="$work/KestrunMixer.poo"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KESTRUN_DRIVER_SOCKET=$work/driver.sock
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/driver_session.sh"

unit_state() { ctl state; }
# The frames logged so far, one per line.
avc_frames() { unit_state | jq -r '.avc[]'; }
# The decoded mixer of the first unit.
unit_mixer() { unit_state | jq -S '.units[0].mixer'; }
volume() { unit_state | jq ".units[0].mixer.feature[\"$1\"][\"$2\"].volume"; }
selector() { unit_state | jq ".units[0].mixer.selector[\"$1\"]"; }

#--- first start: construction commands ---------------------------------------------------------
start_daemon
start_mixer || { fail "window not shown"; exit 1; }
check "start-up commands reach the unit" 'settled_after 20'
avc_frames >"$work/start1.txt"
check "the device start-up's six balances come first" \
  '[ "$(head -6 "$work/start1.txt" | grep -c "^00 08 B8 81 0[567] 10 02 0[12] 03 02 FF 00$")" = 6 ]'
check "output starts in Bypass (mix to output 0 off)" 'grep -q "^00 08 B8 80 00 10 02 00 01$" "$work/start1.txt"'
import -window "$win" "$out/mixer-start.png" && echo "screenshot: $out/mixer-start.png"

#--- fader, mute, solo, selector ----------------------------------------------------------------
# Pair 0's left fader: strip at (0, 0), fader at (25, 21, 22, 170); its thumb starts at the top.
before=$(volume 5 1)
n=$(avc_count)
drag_panel 36 40 36 140
check "fader drag lowers feature 5 channel 1 (was $before)" 'settled_after $((n + 1)) && [ "$(volume 5 1)" -lt "$before" ]'
dragged=$(volume 5 1)

# Mute of track 2 (pair 1, channel 1) at (176, 212, 38, 30).
n=$(avc_count)
click_panel $((176 + 19)) $((212 + 15))
check "mute track 2: feature 6 channel 1 at minus infinity" 'settled_after $((n + 1)) && [ "$(volume 6 1)" = -32768 ]'

# Solo of track 4 (pair 2, channel 1) at (290, 212): every other track muted.
n=$(avc_count)
click_panel $((290 + 19)) $((212 + 15))
check "solo track 4 mutes the others" 'settled_after $((n + 5)) &&
  [ "$(volume 5 1)" = -32768 ] && [ "$(volume 5 2)" = -32768 ] && [ "$(volume 6 2)" = -32768 ] &&
  [ "$(volume 7 2)" = -32768 ] && [ "$(volume 9 0)" = -32768 ] && [ "$(volume 7 1)" != -32768 ]'

# Output selector "5/6": section at (511, 0), selector at (0, 298) in it, button 2 at (0, 52).
n=$(avc_count)
click_panel $((511 + 31)) $((298 + 52 + 15))
check "output 5/6: mix to output 3 on" 'settled_after $((n + 1)) && [ "$(selector 3)" = 1 ] && [ "$(selector 0)" = 0 ]'
check "the last two frames: output 0 off, output 3 on" \
  '[ "$(avc_frames | tail -2 | tr "\n" "|")" = "00 08 B8 80 00 10 02 00 01|00 08 B8 80 03 10 02 01 01|" ]'
unit_mixer >"$work/mixer1.json"
import -window "$win" "$out/mixer-changed.png" && echo "screenshot: $out/mixer-changed.png"

#--- close: the state file ----------------------------------------------------------------------
xdotool mousemove $((wx + 611 + 13)) $((wy + 3 + 13)) sleep 0.05 click 1
check "close button ends the program" 'wait_for 200 not_running "$pid"'
check "state file written" '[ -f "$state" ] && [ "$(head -c 4 "$state")" = PROP ]'
check "43 entries" '[ "$(state_entries | wc -l)" = 43 ]'
check "own mute of track 2 and solo of track 4 stored" '[ "$(state_value Mute2)" = 1 ] && [ "$(state_value Solo4)" = 1 ] && [ "$(state_value Mute0)" = 0 ]'
check "output selection stored" '[ "$(state_value OutSwitch)" = 2 ]'
check "dragged fader stored below the top" '[ "$(state_value "Fader L0")" -lt 255 ]'
# The unit's volume is the stored level in whole decibels: ((level >> 1) - 128) * 256.
stored=$(state_value "Fader L0")
check "stored fader level $stored is the one the unit got ($dragged)" '[ $(( ((stored >> 1) - 128) * 256 )) = "$dragged" ]'
check "every value a whole number or a label" '! state_entries | grep -v "^TRKlabel" | grep -qv "^[^=]*=-\?[0-9]\+$"'
stop_daemon

#--- second start on a fresh unit: the stored state goes out ------------------------------------
start_daemon
start_mixer || { fail "window not shown again"; exit 1; }
check "second start's commands reach the unit" 'settled_after 20'
unit_mixer >"$work/mixer2.json"
check "the unit ends in the state it had before closing" 'diff "$work/mixer1.json" "$work/mixer2.json"'
avc_frames >"$work/start2.txt"
check "solo mode again: track 0 muted, track 4 not" '[ "$(volume 5 1)" = -32768 ] && [ "$(volume 7 1)" != -32768 ]'
check "output 5/6 chosen at start" 'grep -q "^00 08 B8 80 03 10 02 01 01$" "$work/start2.txt"'
# The restored window shows the lit solo and "5/6" keys and the dragged fader: with the pointer
# where it was before closing (over "5/6"), it looks as it did then (waiting for the repaint).
read -r x y < <(panel_xy $((511 + 31)) $((298 + 52 + 15))); xdotool mousemove "$x" "$y"
looks_as_before() {
  import -window "$win" "$out/mixer-restored.png" || return 1
  diffpx=$(compare -metric AE "$out/mixer-changed.png" "$out/mixer-restored.png" null: 2>&1 | cut -d' ' -f1)
  [ "${diffpx%.*}" -lt 50 ]
}
check "restored window looks as before closing" 'wait_for 20 looks_as_before' || echo "($diffpx pixels differ)"
echo "screenshot: $out/mixer-restored.png"

xdotool mousemove $((wx + 611 + 13)) $((wy + 3 + 13)) sleep 0.05 click 1
check "closes again" 'wait_for 200 not_running "$pid"'
stop_daemon

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; cat "$work/mixer.log"
  echo "--- first start"; cat "$work/start1.txt"; echo "--- second start"; cat "$work/start2.txt" 2>/dev/null
  diff "$work/mixer1.json" "$work/mixer2.json" 2>/dev/null | head -40
  exit 1
fi
echo "all checks passed"
