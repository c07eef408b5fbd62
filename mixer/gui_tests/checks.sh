# Shared by the mixer's GUI test scripts (sourced): the window title, counted checks, a bounded
# wait, finding the mixer's window and typing into a window.
title="Orvandel Kestrun Mixer"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if eval "$2"; then echo "ok: $1"; else fail "$1"; return 1; fi; }

# Waits (bounded) until the command succeeds.
wait_for() {
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
# What became of the windows of that name, for a start that did not show its window.
show_mixer_windows() {
  local w
  for w in $(mixer_windows); do
    echo "window $w: state \"$(wm_state "$w")\", $(xdotool getwindowgeometry "$w" 2>&1 | tr '\n' ' ')"
  done
}

# Types the key into the window, made the active window first. Not `xdotool key --window`: it
# presses through XTEST when the window has the focus, then sends the release to the window
# itself; when the press closed the window, that send fails, xdotool exits, and the key stays
# down on the server, repeating into whatever window is active next.
press_in() {
  timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1 && xdotool key "$2"
}

mixer_windows() { xdotool search --name "^${title}\$" 2>/dev/null; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
is_normal() { [ "$(wm_state "$1")" = Normal ]; }
has_size() { [ "$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p')" = "$2" ]; }

# The mixer's window mapped at its full size, in $win. Picked anew on each call: during
# start-up a window of that name can be replaced by another.
normal_at_size() {
  local w
  for w in $(mixer_windows); do
    is_normal "$w" && has_size "$w" 641x448 && { win=$w; return 0; }
  done
  return 1
}
