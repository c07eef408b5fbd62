#!/usr/bin/env bash
# Builds the tree, then runs the system: the driver stand-in kestrun-driverd (unless one already
# serves this user's driver socket) and KestrunMixer. With no display ($DISPLAY unset) it runs
# them on a virtual desktop (scripts/with-desktop.sh), waits for the mixer's window, saves a
# screenshot and says where; otherwise it runs until the mixer is closed.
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

if [ "${1:-}" != "--on-desktop" ]; then
  "$mixer"
  exit 0
fi

# Virtual desktop: show the window, take a screenshot, then end everything.
"$mixer" &
mixer_pid=$!
pids+=($mixer_pid)
title="Orvandel Kestrun Mixer"
shown=
for _ in $(seq 200); do
  if win=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1) && [ -n "$win" ]; then
    shown=1; break
  fi
  kill -0 "$mixer_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$shown" ] || { echo "the mixer's window did not appear" >&2; exit 1; }
sleep 0.5
mkdir -p "$build/screenshots"
shot=$build/screenshots/kestrun-mixer.png
import -window root "$shot"
echo "screenshot of the running system: $shot"
