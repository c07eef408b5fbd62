#!/usr/bin/env bash
# GUI test of the test program on the virtual desktop (run under scripts/with-desktop.sh):
# the dialog shows with its caption and system menu, the tray icon docks in tint2's tray at
# 16 to 24 pixels, a right-click opens the tray menu at the cursor, a double-click restores.
# Usage: gui_test.sh APP SCREENSHOT_DIR
set -uo pipefail
app=$1
shots=$2
mkdir -p "$shots"
work=$(mktemp -d)
export KST_UI_LOG=$work/log XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work
: > "$KST_UI_LOG"
pid=
fail() {
  echo "FAIL: $*" >&2
  echo "--- log:" >&2; cat "$KST_UI_LOG" >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
  exit 1
}
source "$(dirname "$0")/../../scripts/desktop/wait.sh"
logged() { grep -qx -- "$1" "$KST_UI_LOG"; }

"$app" -x "two words" &
pid=$!
wait_for 15 xdotool search --name "^Kestrun UI test$" || fail "dialog window did not appear"
logged 'cmdline -x "two words"' || fail "command line not handed over"
wait_for 10 grep -q "^tray-window " "$KST_UI_LOG" || fail "no tray icon"
icon=$(sed -n 's/^tray-window //p' "$KST_UI_LOG" | head -1)
[ "$icon" != 0 ] || fail "tray icon has no window"
# The tray icon's window carries the same name: the dialog is the other one.
dlg=$(xdotool search --name "^Kestrun UI test$" | grep -vx "$icon" | head -1)
[ -n "$dlg" ] || fail "no dialog window besides the tray icon"

# The icon sits in tint2's tray (bottom panel) at 16 to 24 pixels square.
wait_for 10 sh -c "xwininfo -id $icon | grep -q 'Map State: IsViewable'" || fail "tray icon not mapped"
geo=$(xwininfo -id "$icon")
ix=$(echo "$geo" | sed -n 's/.*Absolute upper-left X: *//p')
iy=$(echo "$geo" | sed -n 's/.*Absolute upper-left Y: *//p')
iw=$(echo "$geo" | sed -n 's/.*Width: *//p')
ih=$(echo "$geo" | sed -n 's/.*Height: *//p')
echo "tray icon window $icon at $ix,$iy size ${iw}x$ih"
[ "$iw" -ge 16 ] && [ "$iw" -le 24 ] && [ "$ih" -ge 16 ] && [ "$ih" -le 24 ] || fail "icon size ${iw}x$ih"
screen_h=$(xdpyinfo | sed -n 's/.*dimensions: *[0-9]*x\([0-9]*\) pixels.*/\1/p')
[ "$iy" -ge $((screen_h - 32)) ] || fail "icon not in the bottom panel (y=$iy)"

# The dialog with its caption: title, system-menu icon, minimise and close boxes.
sleep 0.5
import -window root "$shots/dialog.png"
dgeo=$(xwininfo -id "$dlg")
dx=$(echo "$dgeo" | sed -n 's/.*Absolute upper-left X: *//p')
dy=$(echo "$dgeo" | sed -n 's/.*Absolute upper-left Y: *//p')
dw=$(echo "$dgeo" | sed -n 's/.*Width: *//p')
dh=$(echo "$dgeo" | sed -n 's/.*Height: *//p')
echo "dialog $dlg at $dx,$dy size ${dw}x$dh"
# 200 x 130 dialog units at 6 x 13 are 300 x 211 client pixels, plus our frame and caption.
[ "$dw" -eq 306 ] && [ "$dh" -eq 237 ] || fail "dialog size ${dw}x$dh"

# The system menu opens from the caption's icon and holds the appended item.
xdotool mousemove $((dx + 11)) $((dy + 12)) click 1
wait_for 5 sh -c "xdotool search --onlyvisible --class '' 2>/dev/null | wc -l | grep -q ." || true
sleep 0.7
import -window root "$shots/system-menu.png"
xdotool key Up Return
wait_for 5 logged "about" || fail "system menu item did not send its command"

# A right-click on the tray icon opens the tray menu at the cursor; Restore comes back.
cx=$((ix + iw / 2)); cy=$((iy + ih / 2))
xdotool mousemove $cx $cy
sleep 0.3
xdotool click 3
wait_for 5 grep -q "^menu-at " "$KST_UI_LOG" || fail "right-click did not open the menu"
read -r mx my < <(sed -n 's/^menu-at //p' "$KST_UI_LOG" | tail -1)
[ $((mx - cx)) -ge -2 ] && [ $((mx - cx)) -le 2 ] && [ $((my - cy)) -ge -2 ] && [ $((my - cy)) -le 2 ] ||
  fail "menu opened at $mx,$my, cursor at $cx,$cy"
sleep 0.7
import -window root "$shots/tray-menu.png"
xdotool key Escape
sleep 0.5

# A double-click delivers its message: the dialog is restored through the menu's first command.
xdotool mousemove $cx $cy click --repeat 2 --delay 80 1
wait_for 5 logged "tray-dblclk" || fail "double-click not delivered"
wait_for 5 logged "restore" || fail "double-click did not send Restore"

# E&xit from the tray menu ends the program through the cancel path.
xdotool mousemove $cx $cy click 3
wait_for 5 sh -c "[ \$(grep -c '^menu-at ' '$KST_UI_LOG') -ge 2 ]" || fail "second right-click"
sleep 0.7
xdotool key Up Return
wait_for 10 logged "result 2" || fail "Exit did not end the dialog"
wait "$pid"; rc=$?
pid=
echo "--- log:"; cat "$KST_UI_LOG"
rm -rf "$work"
[ $rc -eq 0 ] || { echo "FAIL: exit status $rc" >&2; exit 1; }
echo "PASS"
