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

# One try at the desktop: Xvfb picks a free display number and writes it to the pipe once it is
# ready; then the window manager and the panel. Ready once the window manager has taken the
# panel's strut into its work area (programs centre on the work area at start).
height=${size#*x}
start_desktop() {
  local fifo=$work/fd.$1 log=$work/desktop.$1.log area
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$fifo" >"$log" 2>&1 &
  pids+=($!)
  read -r -t 20 display < "$fifo" || { echo "Xvfb did not start" >>"$log"; return 1; }
  export DISPLAY=":$display"
  openbox --sm-disable >>"$log" 2>&1 &
  pids+=($!)
  # The panel after the window manager: started before it, tint2 does not announce its pid.
  local manager=no
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { manager=yes; break; }
    sleep 0.05
  done
  [ $manager = yes ] || { echo "the window manager on $DISPLAY did not come up" >>"$log"; return 1; }
  tint2 -c "$here/desktop/tint2rc" >>"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *[0-9]*, *\([0-9]*\).*/\1/p')
    xdotool search --classname tint2 >/dev/null 2>&1 && [ -n "$area" ] && [ "$area" -lt "$height" ] && return 0
    sleep 0.05
  done
  echo "the panel on $DISPLAY did not come up" >>"$log"
  return 1
}

export HOME=${HOME:-$work}
mkdir -p "$work/openbox"
# A client of a freshly started server now and then cannot connect while other tests start
# their servers; such a desktop is set up anew.
for try in 1 2 3; do
  start_desktop "$try" && break
  cat "$work/desktop.$try.log" >&2
  [ "$try" = 3 ] && { echo "no working desktop after three tries" >&2; exit 1; }
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
done

set +e
"$@"
rc=$?
set -e
exit $rc
