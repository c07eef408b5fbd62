#!/usr/bin/env bash
# KESTRUNv2 behind its tray icon, on the virtual desktop with tint2's tray (run under
# scripts/with-desktop.sh), with the driver stand-in serving one unit:
#   - it starts hidden: an icon in the tray, no window on the screen or on the taskbar;
#   - a right-click on the icon shows the tray menu while the dialog is hidden, with the
#     driver's CPU setting ("Medium") ticked in its "CPU" submenu;
#   - with the "CPU" submenu open, Escape closes only the submenu and a second Escape the menu,
#     the dialog hidden or shown, and neither ends the program or changes the dialog;
#   - "&Restore" and a double-click on the icon show the dialog;
#   - a rate and a latency chosen in the combo boxes reach the stand-in;
#   - Enter and "Done" hide the dialog; Escape and the tray menu's "E&xit" end the program and
#     take the icon away.
# Screenshots are left in SCREENSHOT_DIR.
# Usage: tray_gui_test.sh KESTRUNv2 kestrun-driverd kestrun-driverctl SCREENSHOT_DIR
set -uo pipefail
app=$1 driverd=$2 driverctl=$3 shots=$4
mkdir -p "$shots"
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
title='^Orvandel KESTRUN$'
pids=()
driver=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$driver" ] && kill "$driver" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$work/app.log" ] && { echo "--- app log:" >&2; cat "$work/app.log" >&2; }; exit 1; }
source "$(dirname "$0")/desktop.sh"
on_taskbar() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qiw "$(printf '0x%x' "$1")"; }
off_taskbar() { ! on_taskbar "$1"; }
shoot() {  # shoot NAME: the whole screen into SCREENSHOT_DIR/NAME.png, after it has settled
  sleep 0.5
  import -window root "$shots/$1.png" || fail "no screenshot"
  shot=$shots/$1.png
}
state() {  # state KEY: a top-level value of the stand-in's state
  "$driverctl" state | python3 -c "import json, sys; print(json.load(sys.stdin)['$1'])"
}
# Menus and drop-down lists are popups named "menu".
mapped_windows() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null | sort; }
popup=
open_popup() {  # open_popup WHAT COMMAND...: runs the command; the window it opened in $popup
  local before after
  before=$(mapped_windows)
  "${@:2}"
  local end=$((SECONDS + 5))
  popup=
  while [ -z "$popup" ]; do
    [ $SECONDS -ge $end ] && fail "$1 did not open"
    sleep 0.1
    after=$(mapped_windows)
    popup=$(comm -13 <(echo "$before") <(echo "$after") | while read -r w; do
      geometry "$w" && [ "$gw" -gt 20 ] && [ "$gh" -gt 20 ] && echo "$w"
    done | tail -1)
  done
  sleep 0.3
  geometry "$popup"
  px=$gx py=$gy pw=$gw ph=$gh
}
click_row() {  # click_row ROW ROWS: clicks row ROW (from 0) of the open popup of ROWS rows
  local x=$((px + pw / 2)) y=$((py + (2 * $1 + 1) * ph / (2 * $2)))
  xdotool mousemove $((x + 1)) $y mousemove --sync $x $y sleep 0.2 click 1
  wait_for 5 hidden "$popup" || { shoot stuck; fail "the popup at $px,$py ${pw}x$ph stayed open after a click on row $1"; }
}
icon_of() {  # icon_of PID: the tray icon window of that process
  local w
  for w in $(xdotool search --classname kestrun-tray 2>/dev/null); do
    [ "$(xprop -id "$w" _NET_WM_PID 2>/dev/null | sed 's/.*= //')" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
start_panel() {  # a control panel behind its tray icon: $panel, $dlg, the icon $icon at $ix,$iy
  "$app" >>"$work/app.log" 2>&1 &
  panel=$!
  pids+=("$panel")
  wait_for 15 icon_of "$panel" || fail "no tray icon"
  icon=$(icon_of "$panel")
  wait_for 10 viewable "$icon" || fail "the tray icon is not docked"
  geometry "$icon"
  ix=$((gx + gw / 2)) iy=$((gy + gh / 2))
  wait_for 10 sh -c "xdotool search --name '$title' | head -1 | grep -q ." || fail "no dialog window"
  dlg=$(xdotool search --name "$title" | head -1)
  wait_for 10 hidden "$dlg" || fail "the dialog did not hide behind its icon"
}
icon_gone() { ! xwininfo -id "$icon" >/dev/null 2>&1; }
double_click_icon() { xdotool mousemove $ix $iy sleep 0.2 click --repeat 2 --delay 80 1; }
# The dialog's client area: our frame is 3 pixels wide with a caption of 20 below it.
client() { geometry "$dlg"; cx=$((gx + 3)) cy=$((gy + 23)); }
# The share of dark pixels in the tick column of a popup's row, its frame and edges left out.
row_darkness() {  # row_darkness ROW ROWS
  local top=$((py + $1 * ph / $2 + 4)) h=$((ph / $2 - 8))
  convert "$shot" -crop "14x$h+$((px + 2))+$top" -colorspace Gray -negate -threshold 50% -format '%[fx:mean]' info:
}
# "CPU", the second of three rows of the tray menu, opens its submenu ($cpu) when the pointer
# rests on it.
open_cpu_submenu() {
  open_popup "the CPU submenu" xdotool mousemove $((menu_x + menu_w / 2)) $((menu_y + 3 * menu_h / 6))
  cpu=$popup
}
# With the tray menu ($menu) and its CPU submenu ($cpu) open: Escape closes only the submenu and
# a second Escape the menu; neither reaches the dialog or ends the program, and the dialog stays
# as it was.
escape_one_level_at_a_time() {  # escape_one_level_at_a_time hidden|viewable
  xdotool key Escape
  wait_for 5 hidden "$cpu" || fail "Escape did not close the CPU submenu"
  sleep 0.5
  viewable "$menu" || fail "Escape in the CPU submenu closed the tray menu too"
  xdotool key Escape
  wait_for 5 hidden "$menu" || fail "a second Escape did not close the tray menu"
  sleep 0.5
  alive "$panel" || fail "Escape in the tray menu ended the program"
  "$1" "$dlg" || fail "Escape in the tray menu changed the dialog (expected $1)"
}
open_tray_menu() {  # the tray menu opened with a right-click on the icon: $menu at menu_x, menu_y
  open_popup "the tray menu" xdotool mousemove $ix $iy sleep 0.3 click 3
  menu=$popup menu_x=$px menu_y=$py menu_w=$pw menu_h=$ph
}

"$driverd" --units 1 >"$work/driver.log" 2>&1 &
driver=$!
wait_for 10 "$driverctl" state || fail "the driver stand-in did not start"

echo "--- the control panel starts hidden behind its tray icon"
start_panel
echo "icon $icon at $gx,$gy ${gw}x$gh, dialog $dlg"
sleep 0.5
hidden "$dlg" || fail "the dialog showed itself again"
wait_for 10 off_taskbar "$dlg" || fail "the hidden dialog is on the taskbar"
shoot hidden

echo "--- a right-click shows the tray menu while the dialog is hidden"
[ "$(state cpu_setting)" = 2000 ] || fail "the stand-in's CPU setting is not Medium"
open_tray_menu
echo "tray menu at $px,$py ${pw}x$ph"
hidden "$dlg" || fail "the right-click showed the dialog"
open_cpu_submenu
shoot tray-menu
echo "CPU submenu at $px,$py ${pw}x$ph"
high=$(row_darkness 0 3) medium=$(row_darkness 1 3) low=$(row_darkness 2 3)
echo "tick column darkness: High $high, Medium $medium, Low $low"
python3 -c "import sys; h, m, l = map(float, sys.argv[1:]); sys.exit(0 if m > 0.05 and h < 0.01 and l < 0.01 else 1)" \
  "$high" "$medium" "$low" || fail "\"Medium\" is not the one ticked item"

echo "--- Escape closes the CPU submenu alone, a second the tray menu; the dialog stays hidden"
escape_one_level_at_a_time hidden

echo "--- \"&Restore\" shows the dialog"
open_tray_menu
click_row 0 3
wait_for 10 viewable "$dlg" || fail "\"&Restore\" did not show the dialog"
wait_for 10 on_taskbar "$dlg" || fail "the shown dialog is not on the taskbar"

echo "--- a rate and a latency chosen in the combo boxes reach the driver"
client
# Sample rate at 36, 50 and latency at 158, 50 dialog units: 54, 81 and 237, 81 in pixels.
choose() {  # choose WHAT X ROW ROWS KEY VALUE: row ROW of the list of the combo box at X, 81
  open_popup "the $1 list" xdotool mousemove $((cx + $2 + 50)) $((cy + 81 + 10)) sleep 0.2 click 1
  shoot "$1-list"
  echo "$1 list at $px,$py ${pw}x$ph"
  click_row "$3" "$4"
  wait_for 10 sh -c "[ \"\$('$driverctl' state | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"$5\"])')\" = $6 ]" ||
    fail "row $3 of the $1 list did not reach the driver ($5 $(state "$5"))"
}
choose sample-rate 54 3 4 sample_rate 96000
choose latency 237 2 13 buffer_time 4000
shoot shown
viewable "$dlg" || fail "choosing hid the dialog"

echo "--- with the dialog shown, Escape closes the CPU submenu alone, a second the tray menu"
open_tray_menu
open_cpu_submenu
escape_one_level_at_a_time viewable

echo "--- Enter hides the dialog, a double-click on the icon shows it"
xdotool windowactivate --sync "$dlg" 2>/dev/null
xdotool key Return
wait_for 10 hidden "$dlg" || fail "Enter did not hide the dialog"
alive "$panel" || fail "Enter ended the program"
double_click_icon
wait_for 10 viewable "$dlg" || fail "a double-click did not show the dialog"

echo "--- \"Done\" hides it"
client
# "Done" at 33, 189 dialog units, 50 x 14: its middle at 87, 318 pixels.
xdotool mousemove $((cx + 87)) $((cy + 318)) sleep 0.2 click 1
wait_for 10 hidden "$dlg" || fail "\"Done\" did not hide the dialog"
wait_for 10 off_taskbar "$dlg" || fail "the dialog hidden by \"Done\" is on the taskbar"
alive "$panel" || fail "\"Done\" ended the program"

echo "--- Escape ends the program and takes the icon away"
double_click_icon
wait_for 10 viewable "$dlg" || fail "a double-click did not show the dialog"
xdotool windowactivate --sync "$dlg" 2>/dev/null
xdotool key Escape
wait_for 10 gone "$panel" || fail "Escape did not end the program"
wait "$panel" || fail "exit status $? after Escape"
wait_for 5 icon_gone || fail "the icon stayed after Escape"

echo "--- the tray menu's \"E&xit\" ends the program and takes the icon away"
start_panel
open_popup "the tray menu" xdotool mousemove $ix $iy sleep 0.3 click 3
click_row 2 3
wait_for 10 gone "$panel" || fail "\"E&xit\" did not end the program"
wait "$panel" || fail "exit status $? after \"E&xit\""
wait_for 5 icon_gone || fail "the icon stayed after \"E&xit\""

echo "PASS (screenshots in $shots)"
