#!/usr/bin/env bash
# The mixer follows its unit while units come and go and the driver restarts: after the unit is
# plugged back, another unit takes its place or the driver is killed and started again, the
# unit in use gets the window's whole mix (the same unit state as before, a mute made earlier
# included) and later changes reach it; a mixer started with no unit hands the first unit that
# arrives the state a start with its mix gives; a second unit plugged in while the first stays
# gets nothing, and the first nothing extra, until the first leaves: then the second gets the mix;
# a mixer started before the driver reaches the unit of the driver that starts later.
# Usage (under scripts/with-desktop.sh):
#   unit_follow_test.sh PATH/TO/KestrunMixer PATH/TO/kestrun-driverd PATH/TO/kestrun-driverctl
set -uo pipefail
exe=$1
driverd=$2
driverctl=$3
work=$(mktemp -d)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

cp "$exe" "$work/KestrunMixer"
export XDG_RUNTIME_DIR=$work/run HOME=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KESTRUN_DRIVER_SOCKET=$work/driver.sock
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/driver_session.sh"

# The decoded mixer of the unit with this serial (empty when there is no such unit).
unit_mixer() { ctl state | jq -S --arg s "$1" '.units[] | select(.serial == $s) | .mixer'; }
volume() { ctl state | jq --arg s "$1" ".units[] | select(.serial == \$s) | .mixer.feature[\"$2\"][\"$3\"].volume"; }
first_serial() { ctl state | jq -r '.units[0].serial'; }
first_id() { ctl state | jq -r '.units[0].id'; }
unit_id() { ctl state | jq -r --arg s "$1" '.units[] | select(.serial == $s) | .id'; }
# The unit with serial $1 holds the mixer state in file $2.
holds() { [ "$(unit_mixer "$1")" = "$(cat "$2")" ]; }
close_mixer() {
  xdotool mousemove $((wx + 611 + 13)) $((wy + 3 + 13)) sleep 0.05 click 1
  check "the mixer closes" 'wait_for 200 not_running "$pid"'
}

# Mute key of track t at (72 t + 32, 212, 38, 30); the fader of input track t at (72 t + 25, 21),
# channel t % 2 + 1 of feature block t / 2 + 5.
mute_track() { click_panel $((72 * $1 + 32 + 19)) $((212 + 15)); }
track_volume() { volume "$1" $(($2 / 2 + 5)) $(($2 % 2 + 1)); }

# A fader drag of unmuted input track $2 reaches the unit $1: its volume changes and settles.
drag_reaches() {
  local serial=$1 track=$2 before n
  before=$(track_volume "$serial" "$track")
  n=$(avc_count)
  drag_panel $((72 * track + 36)) 40 $((72 * track + 36)) 120
  settled_after $((n + 1)) && [ "$(track_volume "$serial" "$track")" != "$before" ] &&
    [ "$(track_volume "$serial" "$track")" != -32768 ]
}
# Shows how the unit's state differs from the file's.
show_diff() { diff <(unit_mixer "$1") "$2" | head -30; }

#--- the same unit plugged back ------------------------------------------------------------------
start_daemon 1
start_mixer || { fail "window not shown"; exit 1; }
check "start-up commands reach the unit" 'settled_after 20'
serial=$(first_serial)
n=$(avc_count)
mute_track 2
check "mute of track 2 reaches the unit" 'settled_after $((n + 1)) && [ "$(volume "$serial" 6 1)" = -32768 ]'
unit_mixer "$serial" >"$work/before.json"

ctl unplug "$(first_id)" >/dev/null
ctl plug "Kestrun" "$serial" >/dev/null
check "the unit plugged back gets the whole mix, the mute included" 'wait_for 200 holds "$serial" "$work/before.json"' ||
  show_diff "$serial" "$work/before.json"
check "a fader drag afterwards reaches it" 'drag_reaches "$serial" 0'
unit_mixer "$serial" >"$work/before.json"

#--- a second unit while the first stays ---------------------------------------------------------
n=$(avc_count)
ctl plug "Second" "KS24069998" >/dev/null
mute_track 0
check "with a second unit plugged in, a mute is the only frame" 'settled_after $((n + 1)) && [ "$(avc_count)" = $((n + 1)) ]'
check "the mute reached the first unit" '[ "$(volume "$serial" 5 1)" = -32768 ]'
check "the second unit got nothing" '[ "$(ctl state | jq "[.units[] | select(.serial == \"KS24069998\") | .mixer.feature[][] | select(.volume != 0 or .balance != 0)] | length")" = 0 ]'
unit_mixer "$serial" >"$work/before.json"

#--- the unit in use unplugged while a second one stays ------------------------------------------
ctl unplug "$(unit_id "$serial")" >/dev/null
check "the unit that stays gets the whole mix, the mutes included" \
  'wait_for 200 holds KS24069998 "$work/before.json" && [ "$(volume KS24069998 5 1)" = -32768 ]' ||
  show_diff KS24069998 "$work/before.json"
serial=KS24069998

#--- another unit in its place -------------------------------------------------------------------
ctl unplug "$(unit_id "$serial")" >/dev/null
ctl plug "Other" "KS24069999" >/dev/null
check "another unit plugged in gets the whole mix, the mutes included" \
  'wait_for 200 holds KS24069999 "$work/before.json" && [ "$(volume KS24069999 6 1)" = -32768 ]' ||
  show_diff KS24069999 "$work/before.json"
serial=KS24069999
check "a fader drag afterwards reaches it" 'drag_reaches "$serial" 3'
check "the mutes made before still hold there" '[ "$(volume "$serial" 6 1)" = -32768 ] && [ "$(volume "$serial" 5 1)" = -32768 ]'

#--- the driver killed and started again ---------------------------------------------------------
unit_mixer "$serial" >"$work/before.json"
n=$(avc_count)
mute_track 4
check "mute of track 4 reaches the unit" 'settled_after $((n + 1)) && [ "$(volume "$serial" 7 1)" = -32768 ]'
unit_mixer "$serial" >"$work/before.json"
kill -KILL "$dpid"; wait "$dpid" 2>/dev/null
start_daemon 1
serial=$(first_serial)
check "after a driver restart the new unit gets the whole mix, the mutes included" \
  'wait_for 200 holds "$serial" "$work/before.json" && [ "$(volume "$serial" 7 1)" = -32768 ]' ||
  show_diff "$serial" "$work/before.json"
check "a fader drag afterwards reaches it" 'drag_reaches "$serial" 5'
close_mixer
stop_daemon

#--- no unit at start ----------------------------------------------------------------------------
start_daemon 0
start_mixer || { fail "window not shown again"; exit 1; }
# Changes made with no unit: a mute, the output fader (output strip at (511, 0), its fader at
# (24, 24)), output "5/6" (selector at (511, 298), button 2 at (0, 52)) and playback "Spdif"
# (selector at (439, 299), button 3 at (0, 78)).
mute_track 6
drag_panel $((511 + 35)) 40 $((511 + 35)) 100
click_panel $((511 + 31)) $((298 + 52 + 15))
click_panel $((439 + 31)) $((299 + 78 + 15))
# The mix of this run, as a start with its state file gives it, is the reference below.
ctl plug "Late" "KS24069997" >/dev/null
check "the first unit plugged in gets the mix, the mute made before included" \
  'wait_for 200 eval "[ \"\$(volume KS24069997 9 0)\" = -32768 ]" && settled_after 1'
unit_mixer KS24069997 >"$work/late.json"
check "a fader drag afterwards reaches it" 'drag_reaches KS24069997 1'
unit_mixer KS24069997 >"$work/late.json"
close_mixer
check "the changes made with no unit are in the state" \
  '[ "$(state_value Mute6)" = 1 ] && [ "$(state_value OutSlider)" -lt 255 ] && [ "$(state_value OutSwitch)" = 2 ] &&
   [ "$(state_value PBswitch)" = 3 ]'
stop_daemon
start_daemon 1
start_mixer || { fail "window not shown for the reference start"; exit 1; }
check "start with the saved state settles" 'settled_after 20'
check "the late unit holds what a start with the same state gives" \
  'holds "$(first_serial)" "$work/late.json"' || show_diff "$(first_serial)" "$work/late.json"
close_mixer
stop_daemon

#--- no driver at start --------------------------------------------------------------------------
start_mixer || { fail "window not shown without a driver"; exit 1; }
mute_track 3
start_daemon 1
check "the unit of a driver started later gets the mix, the mute made before included" \
  'wait_for 200 eval "[ \"\$(volume \"\$(first_serial)\" 6 2)\" = -32768 ]"'
close_mixer
stop_daemon

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; echo "--- mixer"; cat "$work/mixer.log"
  exit 1
fi
echo "all checks passed"
