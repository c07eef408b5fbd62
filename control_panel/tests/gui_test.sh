#!/usr/bin/env bash
# The control panel's dialogs on the virtual desktop (run under scripts/with-desktop.sh):
#   - the main dialog shows its plate; its system menu opens the about box, whose OK button
#     shows on the picture and ends it when clicked; a second start meanwhile brings the about
#     box to the front;
#   - the edit-name dialog shows the unit's name, takes a new one typed into it, and stops
#     taking letters when the box is full;
#   - the window manager cannot resize any of the three.
# Screenshots are left in SCREENSHOT_DIR (main.png, about.png, editname.png).
# Usage: gui_test.sh KESTRUNv2 kst_cp_show_dialog SCREENSHOT_DIR
set -uo pipefail
app=$1 show=$2 shots=$3
mkdir -p "$shots"
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/desktop.sh"
source "$(dirname "$0")/../../scripts/desktop/fixed-size.sh"
find_window() {  # find_window TITLE: the visible window with that title, in $win
  wait_for 15 xdotool search --onlyvisible --name "^$1\$" || fail "no window \"$1\""
  win=$(xdotool search --onlyvisible --name "^$1\$" | head -1)
  wait_for 10 viewable "$win" || fail "\"$1\" is not on the screen"
  local geo
  geo=$(xwininfo -id "$win")
  wx=$(echo "$geo" | sed -n 's/.*Absolute upper-left X: *//p')
  wy=$(echo "$geo" | sed -n 's/.*Absolute upper-left Y: *//p')
  ww=$(echo "$geo" | sed -n 's/.*Width: *//p')
  wh=$(echo "$geo" | sed -n 's/.*Height: *//p')
  # Our frame: 3 pixels of border, then a caption of 20.
  cx=$((wx + 3)); cy=$((wy + 23))
}
shoot() {  # shoot NAME: the whole screen into SCREENSHOT_DIR/NAME.png, after it has settled
  sleep 0.7
  import -window root "$shots/$1.png" || fail "no screenshot"
  shot=$shots/$1.png
}
pixel() {  # pixel X Y: the colour at client coordinates X, Y of the last found window, RRGGBB
  convert "$shot" -crop "1x1+$((cx + $1))+$((cy + $2))" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tail -1
}
expect_pixel() {  # expect_pixel X Y RRGGBB WHAT
  local got
  got=$(pixel "$1" "$2")
  [ "${got^^}" = "${3^^}" ] || fail "$4: pixel $1,$2 is $got, not $3"
}

echo "--- the main dialog"
"$app" >"$work/app.log" 2>&1 &
main=$!
pids+=("$main")
# It starts hidden behind its tray icon; a second start shows it.
wait_for 15 xdotool search --classname kestrun-tray || fail "no tray icon"
wait_for 15 sh -c "w=\$(xdotool search --name '^Orvandel KESTRUN\$' | head -1); [ -n \"\$w\" ] && ! xwininfo -id \$w | grep -q IsViewable" ||
  fail "the main dialog did not hide behind its tray icon"
"$app" >>"$work/app.log" 2>&1 || fail "the start that shows the main dialog failed"
find_window "Orvandel KESTRUN"
main_win=$win
echo "main dialog at $wx,$wy size ${ww}x$wh"
# 258 x 214 dialog units at 6 x 13: a client area of 387 x 348.
[ "$ww" -eq 393 ] && [ "$wh" -eq 374 ] || fail "main dialog size ${ww}x$wh"
shoot main
# "Done" at 33, 189 dialog units: its black default frame and its face on the plate.
expect_pixel 50 318 000000 "Done button frame"
expect_pixel 56 312 D4D0C8 "Done button face"
refuses_resize "$main_win" || fail "the window manager can resize the main dialog: $why"
find_window "Orvandel KESTRUN"

echo "--- the about box from the system menu"
xdotool mousemove $((wx + 11)) $((wy + 12)) click 1
sleep 0.7
xdotool key Up Return
find_window "About Orvandel KESTRUN"
echo "about box at $wx,$wy size ${ww}x$wh"
# 200 x 217 dialog units: a client area of 300 x 353 for the 300 x 350 picture.
[ "$ww" -eq 306 ] && [ "$wh" -eq 379 ] || fail "about box size ${ww}x$wh"
shoot about
# The OK button at 24, 312 (65 x 24 pixels) lies on the picture: its frame and face show.
expect_pixel 24 324 000000 "OK button frame (left)"
expect_pixel 88 324 000000 "OK button frame (right)"
expect_pixel 27 315 D4D0C8 "OK button face"
expect_pixel 84 332 D4D0C8 "OK button face"
refuses_resize "$win" || fail "the window manager can resize the about box: $why"
find_window "About Orvandel KESTRUN"
about_win=$win
# A second start while the about box shows brings the box to the front and ends.
"$app" >>"$work/app.log" 2>&1 &
second=$!
pids+=("$second")
wait_for 15 sh -c "! kill -0 $second 2>/dev/null" || fail "the second start did not end"
wait_for 5 sh -c "[ \"\$(xdotool getactivewindow)\" = $about_win ]" ||
  fail "the about box is not in front after a second start (active: $(xdotool getactivewindow))"
viewable "$main_win" || fail "the main dialog is not on the screen"
# Clicking OK ends the box; the main dialog stays.
xdotool mousemove $((cx + 56)) $((cy + 324)) click 1
wait_for 10 sh -c "! xwininfo -id $about_win 2>/dev/null | grep -q IsViewable" || fail "OK did not end the about box"
kill -0 "$main" 2>/dev/null || fail "the control panel ended with the about box"
# (xdotool key --window sends the press, then fails on the window gone and leaves the key down.)
xdotool windowactivate --sync "$main_win" || fail "cannot activate the main dialog"
xdotool key Escape
wait_for 10 sh -c "! kill -0 $main 2>/dev/null" || fail "Escape did not end the control panel"

echo "--- the edit-name dialog"
"$show" editname "Kestrun 2" >"$work/edit.out" 2>&1 &
edit=$!
pids+=("$edit")
find_window "Edit KESTRUN Name"
echo "edit-name dialog at $wx,$wy size ${ww}x$wh"
# 186 x 67 dialog units: a client area of 279 x 109.
[ "$ww" -eq 285 ] && [ "$wh" -eq 135 ] || fail "edit-name dialog size ${ww}x$wh"
shoot editname
refuses_resize "$win" || fail "the window manager can resize the edit-name dialog: $why"
find_window "Edit KESTRUN Name"
# The edit box at 7, 23 dialog units (11, 37 in pixels): a new name typed into it.
xdotool mousemove $((cx + 100)) $((cy + 47)) click --repeat 3 1
sleep 0.3
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "Studio A"
sleep 0.3
import -window root "$shots/editname-typed.png"
xdotool key Return
wait_for 10 sh -c "! kill -0 $edit 2>/dev/null" || fail "Enter did not end the edit-name dialog"
grep -qx 'result 1 name "Studio A"' "$work/edit.out" || fail "edit-name result: $(cat "$work/edit.out")"

# Typing stops when the text fills the box (no automatic scrolling): of 60 letters fewer are taken.
"$show" editname "" >"$work/edit2.out" 2>&1 &
edit=$!
pids+=("$edit")
find_window "Edit KESTRUN Name"
xdotool mousemove $((cx + 100)) $((cy + 47)) click 1
sleep 0.3
xdotool type --delay 10 "$(printf 'W%.0s' $(seq 60))"
sleep 0.3
xdotool key Return
wait_for 10 sh -c "! kill -0 $edit 2>/dev/null" || fail "Enter did not end the second edit-name dialog"
taken=$(sed -n 's/^result 1 name "\(W*\)"$/\1/p' "$work/edit2.out")
[ -n "$taken" ] && [ ${#taken} -lt 39 ] || fail "full box: $(cat "$work/edit2.out")"
echo "the full box took ${#taken} of 60 letters"

echo "PASS (screenshots in $shots)"
