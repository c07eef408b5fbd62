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
source "$here/desktop/private-x.sh"
cleanup() {
  x_down || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export HOME=${HOME:-$work}
mkdir -p "$work/openbox"
x_up "$size" || { echo "no working desktop after three tries" >&2; exit 1; }

set +e
"$@"
rc=$?
set -e
exit $rc
