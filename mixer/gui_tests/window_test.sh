#!/usr/bin/env bash
# The mixer's window on a real desktop: size, centring, title and taskbar entry, moving, a size
# neither its edges nor the window manager change, minimise and restore from the taskbar, a
# second start, Escape, the close button and Alt+F4.
# Usage (under scripts/with-desktop.sh): window_test.sh PATH/TO/KestrunMixer OUTPUT_DIR
set -uo pipefail
exe=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# A private copy: the state file lives beside the executable. A private runtime folder for the
# instance hand-over.
cp "$exe" "$work/KestrunMixer"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/../../scripts/desktop/fixed-size.sh"

client_list() { xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'; }
is_iconic() { [ "$(wm_state "$1")" = Iconic ]; }
running() { kill -0 "$1" 2>/dev/null; }
not_running() { ! kill -0 "$1" 2>/dev/null; }
# Clicks at a window-relative position of window $1.
click_in() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) sleep 0.1 click 1
}

# Starts the mixer and waits until its window is mapped at its final size.
start_mixer() {
  "$work/KestrunMixer" >"$work/mixer.log" 2>&1 &
  pid=$!
  wait_for 600 mixer_windows || { fail "window did not appear"; return 1; }
  win=$(mixer_windows | head -1)
  wait_for 200 normal_at_size && return 0
  show_mixer_windows
  fail "no window in the normal state at 641x448"
  not_running "$pid" && { wait "$pid"; echo "the mixer ended with status $?"; }
  return 1
}
# A start that failed ends the test with what the mixer wrote.
give_up() { echo "$failures check(s) failed"; cat "$work/mixer.log"; exit 1; }

# Ends a mixer that a failed check left running.
stop_mixer() { running "$pid" && kill "$pid" && wait "$pid"; }

#--- start, geometry, title, taskbar ------------------------------------------------------------
start_at=$(date +%s%N)
start_mixer || fail "window not shown at 641 x 448"
echo "window mapped after $(( ($(date +%s%N) - start_at) / 1000000 )) ms"
sleep 0.3
import -window root "$out/mixer-window.png"
echo "screenshot: $out/mixer-window.png"

eval "$(xdotool getwindowgeometry --shell "$win")"
read -r wa_x wa_y wa_w wa_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //' | awk -F', *' '{print $1, $2, $3, $4}')
check "size is 641 x 448 (got ${WIDTH}x${HEIGHT})" '[ "$WIDTH" = 641 ] && [ "$HEIGHT" = 448 ]'
cx=$(( wa_x + wa_w / 2 - 641 / 2 )); cy=$(( wa_y + wa_h / 2 - 448 / 2 ))
check "centred on the work area ($X,$Y, expected $cx,$cy)" '[ "$X" = "$cx" ] && [ "$Y" = "$cy" ]' || {
  xwininfo -id "$win" | grep -E "Absolute|Relative|Width|Height"; xprop -id "$win" WM_NORMAL_HINTS _NET_FRAME_EXTENTS
  xwininfo -tree -id "$win" | grep -i parent; }
check "title is \"$title\"" '[ "$(xdotool getwindowname "$win")" = "$title" ]'
check "one window of that name" '[ "$(mixer_windows | wc -l)" = 1 ]'
check "listed once in _NET_CLIENT_LIST" '[ "$(client_list | tr " " "\n" | grep -ci "^$(printf 0x%x "$win")$")" = 1 ]'
check "not skipped by the taskbar" '! xprop -id "$win" _NET_WM_STATE | grep -q SKIP_TASKBAR'
check "no window-manager frame" '[ "$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed "s/.*= //")" = "0, 0, 0, 0" ] || ! xprop -id "$win" _NET_FRAME_EXTENTS | grep -q "="'

#--- Escape does not close ----------------------------------------------------------------------
press_in "$win" Escape
sleep 0.3
check "Escape leaves the window open" 'running "$pid" && [ "$(mixer_windows | wc -l)" = 1 ]'

#--- dragging the title strip moves the window; its edges do not resize it ----------------------
position() { xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p'; }
drag_from() { # window-relative start, then screen offset
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + $1)) $((Y + $2)) sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove $((X + $1 + $3 / 2)) $((Y + $2 + $4 / 2)) sleep 0.1 mousemove $((X + $1 + $3)) $((Y + $2 + $4)) sleep 0.2 mouseup 1
}
before=$(position)
drag_from 200 15 50 40
expected="$(( ${before%,*} + 50 )),$(( ${before#*,} + 40 ))"
check "title drag moves the window ($before -> $(position), expected $expected)" 'wait_for 40 test "$(position)" = "$expected"'
drag_from 640 200 60 0
check "dragging the right edge does not resize" 'has_size "$win" 641x448'
check "the window manager does not resize it either" 'refuses_resize "$win" || { echo "$why"; false; }'

#--- minimise, restore from the taskbar ---------------------------------------------------------
click_in "$win" $((584 + 12)) $((3 + 12))
check "minimise button minimises" 'wait_for 100 is_iconic "$win"'
import -window root "$out/mixer-minimised.png"
# tint2's task for the window: the first task button at the bottom-left of the panel.
read -r _ screen_h < <(xdotool getdisplaygeometry)
xdotool mousemove 100 $((screen_h - 16)) sleep 0.1 click 1
check "taskbar click restores" 'wait_for 100 is_normal "$win"'
check "the same window is back" '[ "$(mixer_windows)" = "$win" ]'

#--- second start -------------------------------------------------------------------------------
click_in "$win" $((584 + 12)) $((3 + 12))
wait_for 100 is_iconic "$win"
timeout 20 "$work/KestrunMixer" >"$work/second.log" 2>&1
rc=$?
check "second start exits with 0 (got $rc)" '[ "$rc" = 0 ]'
check "still one window" '[ "$(mixer_windows | wc -l)" = 1 ] && [ "$(mixer_windows)" = "$win" ]'
check "second start raised the running window" 'wait_for 100 is_normal "$win"'
check "first instance still runs" 'running "$pid"'

#--- close button -------------------------------------------------------------------------------
click_in "$win" $((611 + 13)) $((3 + 13))
check "close button ends the program" 'wait_for 200 not_running "$pid"'
rc=-1; not_running "$pid" && { wait "$pid"; rc=$?; }
check "exit status 0 (got $rc)" '[ "$rc" = 0 ]'
stop_mixer

#--- Alt+F4 (the window manager's close request) ------------------------------------------------
start_mixer || give_up
press_in "$win" alt+F4
check "Alt+F4 ends the program" 'wait_for 200 not_running "$pid"'
rc=-1; not_running "$pid" && { wait "$pid"; rc=$?; }
check "exit status 0 after Alt+F4 (got $rc)" '[ "$rc" = 0 ]'
stop_mixer

#--- the system's quit request (SIGTERM) shuts down in order -------------------------------------
start_mixer || give_up
# The window shows before the program has set up its SIGTERM handling: wait until it catches it.
catches_term() { [ $(( 0x$(sed -n 's/^SigCgt:\t*//p' "/proc/$1/status") >> 14 & 1 )) = 1 ]; }
check "SIGTERM is caught once the window shows" 'wait_for 200 catches_term "$pid"' ||
  { not_running "$pid" && echo "the mixer ended on its own before the SIGTERM (another process ended it?)"; }
kill -TERM "$pid"
check "SIGTERM ends the program" 'wait_for 200 not_running "$pid"'
rc=-1; not_running "$pid" && { wait "$pid"; rc=$?; }
check "exit status 0 after SIGTERM (got $rc)" '[ "$rc" = 0 ]'
stop_mixer

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; cat "$work/mixer.log"; exit 1
fi
echo "all checks passed"
