#!/usr/bin/env bash
# Runs a command on a private virtual desktop: Xvfb, the openbox window manager and a tint2
# panel with taskbar and tray. DISPLAY is set for the command; everything stops with it.
# Usage: scripts/with-desktop.sh [--size WxH] COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
size=1280x800
if [ "${1:-}" = "--size" ]; then size=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--size WxH] COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display number and writes it to the pipe once it is ready.
mkfifo "$work/fd"
Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$work/fd" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display < "$work/fd" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

export HOME=${HOME:-$work}
mkdir -p "$work/openbox"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
tint2 -c "$here/desktop/tint2rc" >"$work/tint2.log" 2>&1 &
pids+=($!)
# Ready once the window manager has taken the panel's strut into its work area (programs centre
# on the work area at start).
height=${size#*x}
for _ in $(seq 200); do
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *[0-9]*, *\([0-9]*\).*/\1/p')
  xdotool search --classname tint2 >/dev/null 2>&1 && [ -n "$area" ] && [ "$area" -lt "$height" ] && break
  sleep 0.05
done

set +e
"$@"
rc=$?
set -e
exit $rc
