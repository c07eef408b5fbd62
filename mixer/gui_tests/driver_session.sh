# Shared by the mixer's GUI tests against the driver daemon (sourced after checks.sh): the
# daemon, the AV/C log, the mixer's window and pointer actions on its panel, the state file.
# The caller sets driverd, driverctl, work (the scratch folder, with the mixer's copy in it) and
# KESTRUN_DRIVER_SOCKET; the state file is $work/KestrunMixer.poo.

ctl() { "$driverctl" --socket "$KESTRUN_DRIVER_SOCKET" "$@"; }
avc_count() { ctl state | jq '.avc | length'; }

# Waits until the AV/C log has at least $1 frames and then has stayed unchanged for 250 ms.
settled_after() {
  local want=$1 last=-1 same=0 n
  for _ in $(seq 200); do
    n=$(avc_count)
    if [ "$n" -ge "$want" ] && [ "$n" = "$last" ]; then
      same=$((same + 1)); [ "$same" -ge 5 ] && return 0
    else
      same=0
    fi
    last=$n
    sleep 0.05
  done
  return 1
}

start_daemon() {  # start_daemon [UNITS]: the daemon's pid in $dpid
  "$driverd" --socket "$KESTRUN_DRIVER_SOCKET" ${1:+--units "$1"} >>"$work/driverd.log" 2>&1 &
  dpid=$!
  wait_for 100 ctl state || { fail "driver daemon did not start"; cat "$work/driverd.log"; exit 1; }
}
stop_daemon() { kill "$dpid" 2>/dev/null; wait "$dpid" 2>/dev/null; }

not_running() { ! kill -0 "$1" 2>/dev/null; }

# Starts the mixer and waits for its window: its pid in $pid, the window in $win, its top-left
# corner in $wx, $wy.
start_mixer() {
  "$work/KestrunMixer" >>"$work/mixer.log" 2>&1 &
  pid=$!
  # Generous bounds: a sanitizer build on a loaded machine can take many seconds to start.
  wait_for 600 mixer_windows || { fail "window did not appear"; return 1; }
  wait_for 400 normal_at_size || {
    show_mixer_windows
    kill -0 "$pid" 2>/dev/null || echo "the mixer has ended"
    echo "--- the mixer's output"; cat "$work/mixer.log"
    return 1
  }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  wx=$X; wy=$Y
}

# Window-relative pointer actions. The panel lies at (0, 30) in the window.
panel_xy() { echo $((wx + $1)) $((wy + 30 + $2)); }
click_panel() { read -r x y < <(panel_xy "$1" "$2"); xdotool mousemove "$x" "$y" sleep 0.05 click 1; }
drag_panel() {
  local x y x2 y2
  read -r x y < <(panel_xy "$1" "$2"); read -r x2 y2 < <(panel_xy "$3" "$4")
  xdotool mousemove "$x" "$y" sleep 0.05 mousedown 1
  for i in $(seq 1 10); do xdotool mousemove "$x" $((y + (y2 - y) * i / 10)) sleep 0.02; done
  xdotool mouseup 1
}

# The state file's entries as "key=value" lines (after the magic and the count), and one value.
state_entries() { tail -c +9 "$work/KestrunMixer.poo" | tr '\0' '\n' | paste -d= - -; }
state_value() { state_entries | sed -n "s/^$1=//p"; }
