#!/usr/bin/env bash
# Takes the README's picture of the control panel anew: builds the tree, runs the system test
# (both programs and the driver stand-in) on a virtual desktop and keeps its picture of the
# control panel's dialog with two units as docs/control-panel.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUN_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
"$root/scripts/with-desktop.sh" "$root/control_panel/tests/system_test.sh" \
  "$build/control_panel/KESTRUNv2" "$build/mixer/KestrunMixer" \
  "$build/driver/kestrun-driverd" "$build/driver/kestrun-driverctl" "$shots"
cp "$shots/control-panel.png" "$root/docs/control-panel.png"
echo "docs/control-panel.png taken"
