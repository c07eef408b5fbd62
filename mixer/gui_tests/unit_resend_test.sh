#!/usr/bin/env bash
# The mixer keeps the unit in step with its window, against the driver daemon: after requests
# fail during a fader drag (a driver error, device not connected) the whole mix is sent again
# once they go through; a command the unit rejects is not sent again; a start sends the output
# level also when it is the fader's full level; a state file that is not a property file starts
# the mixer as a missing one and is kept aside. A start and a resend send the mix-off of output
# 0 before the route, and a resend every mute before the levels.
# Usage (under scripts/with-desktop.sh):
#   unit_resend_test.sh PATH/TO/KestrunMixer PATH/TO/kestrun-driverd PATH/TO/kestrun-driverctl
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
state=$work/KestrunMixer.poo

volume() { ctl state | jq ".units[0].mixer.feature[\"$1\"][\"$2\"].volume"; }
close_mixer() {
  xdotool mousemove $((wx + 611 + 13)) $((wy + 3 + 13)) sleep 0.05 click 1
  check "the mixer closes" 'wait_for 200 not_running "$pid"'
}
# A state file of the given "key=value" words.
write_state() {
  {
    printf 'PROP'
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($# & 255)) $(($# >> 8 & 255)) 0 0)"
    for kv in "$@"; do printf '%s\0%s\0' "${kv%%=*}" "${kv#*=}"; done
  } >"$state"
}
# The unit's volume value for a fader value 0..255: whole decibels (v >> 1) - 128, in 1/256 dB.
level_value() { local db=$(($1 / 2 - 128)); [ "$db" = -128 ] && echo -32768 || echo $((db * 256)); }
# The AV/C frames since the last clear-log, one per line.
frames() { ctl state | jq -r '.avc[]'; }

# Checks the order of the frames in file $1: the mix-off of output 0 comes before the route of
# the mix onto output $2; unless $3 is "route-only", every mute (a volume of minus infinity on an
# input or playback level) comes before every level of those and of the output (balance
# volumes, channels 1 and 2 of blocks 8 and 9, are not levels).
order_holds() {
  awk -v route="$2" -v routeOnly="${3:-}" '
    { n++ }
    $4 == "80" && $5 == "00" && $8 == "00" && $9 == "01" { off = off ? off : n }
    $4 == "80" && $5 == sprintf ("%02X", route) && $8 == "01" && $9 == "01" { on = n }
    $4 == "81" && $9 == "02" {
      b = $5; c = $8
      level = ((b == "05" || b == "06" || b == "07") && (c == "01" || c == "02")) || ((b == "08" || b == "09") && c == "00")
      if (! level) next
      if ($11 == "80" && $12 == "00") { lastMute = n; mutes++ } else { firstLevel = firstLevel ? firstLevel : n; levels++ }
    }
    END {
      ok = off && on && off < on && (routeOnly == "route-only" || (mutes > 0 && levels > 0 && lastMute < firstLevel))
      if (! ok) printf "mix off at %d, route at %d, %d mutes (last at %d), %d levels (first at %d)\n", off, on, mutes, lastMute, levels, firstLevel
      exit ! ok
    }' "$1"
}

#--- a start with the output fader full over a unit at minus infinity ----------------------------
start_daemon 1
write_state OutSlider=0
start_mixer || { fail "window not shown"; exit 1; }
check "an output at 0 reaches the unit as minus infinity" 'wait_for 200 eval "[ \"\$(volume 8 0)\" = -32768 ]"'
close_mixer
write_state OutSlider=255 "Fader L0=200" Mute1=1 "Fader R0=180" Mute6=1 OutSwitch=1
ctl clear-log >/dev/null
start_mixer || { fail "window not shown again"; exit 1; }
check "a start with \"OutSlider\" 255 sends the output level" \
  'wait_for 200 eval "[ \"\$(volume 8 0)\" = $(level_value 255) ]"'
check "the start settles" 'settled_after 20'
frames >"$work/start.txt"
# (A start's levels go out from 10 ms timers after its posted mutes: a race this test leaves alone.)
check "a start sends the mix-off of output 0 before the route" \
  'order_holds "$work/start.txt" 2 route-only' || cat "$work/start.txt"

#--- the unit replaced: the follower's resend --------------------------------------------------
ctl unplug "$(ctl state | jq -r '.units[0].id')" >/dev/null
ctl clear-log >/dev/null
ctl plug "Kestrun" "KS24069990" >/dev/null
check "the new unit gets the mix" 'wait_for 200 eval "[ \"\$(volume 9 0)\" = -32768 ]" && settled_after 1'
frames >"$work/resend.txt"
check "the resend sends the mix-off of output 0 before the route, and the mutes before the levels" \
  'order_holds "$work/resend.txt" 2' || cat "$work/resend.txt"

#--- requests that fail during a fader drag ----------------------------------------------------
# Line 3 (track 2: block 6 channel 1, "Fader L1") with a driver error, Line 4 (track 3: block 6
# channel 2, "Fader R1") with device not connected.
for run in "31 2 1 Fader L1" "1167 3 2 Fader R1"; do
  read -r error track channel key <<<"$run"
  before=$(volume 6 "$channel")
  read -r x y < <(panel_xy $((72 * track + 36)) 40)
  xdotool mousemove "$x" "$y" sleep 0.05 mousedown 1
  for i in 1 2 3; do xdotool mousemove "$x" $((y + 8 * i)) sleep 0.05; done
  ctl fail 0x80883004 "$error" >/dev/null
  for i in 4 5 6 7 8 9 10; do xdotool mousemove "$x" $((y + 8 * i)) sleep 0.05; done
  xdotool mouseup 1
  sleep 0.3
  ctl fail clear >/dev/null
  sleep 6
  after=$(volume 6 "$channel")
  check "the drag (error $error) moved the fader" '[ "$after" != "$before" ]'
  # The window's level, from the state file the close writes.
  close_mixer
  window=$(state_value "$key")
  check "after error $error and fail clear the unit holds the window's level within 6 s" \
    '[ "$after" = "$(level_value "$window")" ]' || echo "unit $after, window $window ($(level_value "$window"))"
  start_mixer || { fail "window not shown after error $error"; exit 1; }
  check "the start settles" 'settled_after 20'
done

#--- a command the unit rejects ----------------------------------------------------------------
ctl reject on >/dev/null
n=$(avc_count)
click_panel $((72 * 4 + 32 + 19)) $((212 + 15))
check "the rejected mute went out once" 'settled_after $((n + 1)) && [ "$(avc_count)" = $((n + 1)) ]'
ctl reject off >/dev/null
sleep 1.5
check "a rejected command is not sent again" '[ "$(avc_count)" = $((n + 1)) ]'
close_mixer
stop_daemon

#--- a state file of random bytes --------------------------------------------------------------
start_daemon 1
head -c 3000 /dev/urandom | tr 'PC' 'xy' >"$state"
cp "$state" "$work/random.bytes"
start_mixer || { fail "window not shown over random bytes"; exit 1; }
check "the faders start at their own start value, not 228" 'wait_for 200 eval "[ \"\$(volume 5 1)\" = $(level_value 255) ]"'
close_mixer
check "the track names are the defaults" \
  '[ "$(state_value TRKlabel0)" = "Mic 1" ] && [ "$(state_value TRKlabel6)" = "Software" ]'
check "the faders are written at their start value" '[ "$(state_value "Fader L0")" = 255 ] && [ "$(state_value PBPan)" = 255 ]'
kept=$(ls "$state".bad-* 2>/dev/null | head -1)
check "the damaged file is kept aside" '[ -n "$kept" ] && cmp -s "$kept" "$work/random.bytes"'
check "stderr names the kept file" 'grep -q "was not read whole; it is kept as $kept" "$work/mixer.log"'
stop_daemon

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; echo "--- mixer"; cat "$work/mixer.log"
  exit 1
fi
echo "all checks passed"
