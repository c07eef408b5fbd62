#!/usr/bin/env bash
# Builds the tree, then runs the system: the driver stand-in kestrun-driverd (unless one already
# serves this user's driver socket), the control panel KESTRUNv2 behind its tray icon, and
# KestrunMixer. With no display ($DISPLAY unset) it runs them on a virtual desktop
# (scripts/with-desktop.sh), waits for the mixer's window and the control panel's tray icon,
# shows the control panel's dialog beside the mixer, saves a screenshot and says where;
# otherwise it runs until the mixer is closed, and then closes the control panel too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUN_BUILD_DIR:-$root/build}

if [ "${1:-}" != "--on-desktop" ]; then
  "$root/scripts/build.sh"
  if [ -z "${DISPLAY:-}" ]; then
    exec "$root/scripts/with-desktop.sh" "$0" --on-desktop
  fi
fi

# The driver's socket, by the rule every piece of the system uses.
if [ -n "${KESTRUN_DRIVER_SOCKET:-}" ]; then
  socket=$KESTRUN_DRIVER_SOCKET
elif [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  socket=$XDG_RUNTIME_DIR/kestrun/driver.sock
else
  socket=/tmp/kestrun-$(id -u)/driver.sock
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

driverd=$build/driver/kestrun-driverd
[ -x "$driverd" ] || driverd=$(find "$build/driver" -name kestrun-driverd -type f -perm -u+x 2>/dev/null | head -1 || true)
if pgrep -u "$(id -u)" -x kestrun-driverd >/dev/null 2>&1 && [ -S "$socket" ]; then
  echo "kestrun-driverd already runs ($socket)"
elif [ -n "$driverd" ] && [ -x "$driverd" ]; then
  "$driverd" &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
  echo "kestrun-driverd started ($socket)"
else
  echo "kestrun-driverd not built: the mixer runs without a unit"
fi

mixer=$build/mixer/KestrunMixer
[ -x "$mixer" ] || { echo "KestrunMixer is not built ($mixer)" >&2; exit 1; }
panel=$build/control_panel/KESTRUNv2
[ -x "$panel" ] || { echo "KESTRUNv2 is not built ($panel)" >&2; exit 1; }

# The control panel starts hidden behind its tray icon. A second start only brings the running
# one forward, so when one already runs it is left as it is; "-e" closes it at the end.
"$panel" &
panel_pid=$!
close_panel() { kill -0 "$panel_pid" 2>/dev/null && "$panel" -e; wait "$panel_pid" 2>/dev/null || true; }
trap 'close_panel; cleanup' EXIT INT TERM
echo "KESTRUNv2 started behind its tray icon"

if [ "${1:-}" != "--on-desktop" ]; then
  "$mixer"
  exit 0
fi

# Virtual desktop: show both windows side by side, take a screenshot, then end everything.
"$mixer" &
mixer_pid=$!
pids+=($mixer_pid)
find_window() {  # find_window TITLE: the visible window with that title, or nothing
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}
win=
for _ in $(seq 200); do
  win=$(find_window "Orvandel Kestrun Mixer") && [ -n "$win" ] && break
  kill -0 "$mixer_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$win" ] || { echo "the mixer's window did not appear" >&2; exit 1; }
for _ in $(seq 200); do
  xdotool search --classname kestrun-tray >/dev/null 2>&1 && break
  sleep 0.05
done
xdotool search --classname kestrun-tray >/dev/null 2>&1 || { echo "the control panel's tray icon did not appear" >&2; exit 1; }
# Once it has hidden itself, a second start brings its dialog forward.
sleep 1
"$panel"
dlg=
for _ in $(seq 100); do
  dlg=$(find_window "Orvandel KESTRUN") && [ -n "$dlg" ] && break
  sleep 0.05
done
[ -n "$dlg" ] || { echo "the control panel's dialog did not appear" >&2; exit 1; }
xdotool windowmove "$win" 40 80 windowmove "$dlg" 720 110 >/dev/null 2>&1 || true
xdotool windowactivate "$win" >/dev/null 2>&1 || true
sleep 0.7
mkdir -p "$build/screenshots"
shot=$build/screenshots/kestrun.png
import -window root "$shot"
echo "screenshot of the running system: $shot"
