#!/usr/bin/env bash
# The mixer and its X display, on private X servers killed under it (run under
# scripts/with-desktop.sh, whose desktop is the working display of the later starts):
#   - with no display (a display number nobody serves, DISPLAY unset) a start says so and ends
#     with status 1, and a later start in the same session shows its window (no ghost instance);
#   - the X server killed while the mixer runs and 30 ms into its start ends it with status 1
#     and one line naming the display, never by a signal, and the next start shows its window.
# Usage: display_test.sh PATH/TO/KestrunMixer
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# A private copy: the state file lives beside the executable. A private runtime folder for the
# instance hand-over.
cp "$1" "$work/KestrunMixer"
export XDG_RUNTIME_DIR=$work/run HOME=$work
mkdir -m 700 "$XDG_RUNTIME_DIR"
home_display=$DISPLAY
pids=()
source "$here/checks.sh"
source "$here/../../scripts/desktop/private-x.sh"
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  x_down
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
die() {
  echo "FAIL: $*"
  echo "--- the mixer's output:"
  cat "$work/mixer.log"
  exit 1
}
start() {  # a mixer in the background on $DISPLAY; its pid in $last
  : >"$work/mixer.log"
  "$work/KestrunMixer" >>"$work/mixer.log" 2>&1 &
  last=$!
  pids+=("$last")
}
window() { xdotool search --name "^${title}\$"; }
gone() { ! kill -0 "$1" 2>/dev/null; }
ended() {  # ended PID STATUS WHAT: within 20 s, with that status
  wait_for 400 gone "$1" || die "$3: still running after 20 s"
  wait "$1"
  local rc=$?
  [ $rc -eq "$2" ] || die "$3: exit status $rc, expected $2"
}
comes_up() {  # a start on the working display shows its window; SIGTERM ends it
  export DISPLAY=$home_display
  start
  local pid=$last
  wait_for 400 window || die "$1: the next start on a working display shows no window"
  kill -TERM "$pid"
  ended "$pid" 0 "$1: the mixer ended by SIGTERM"
}

echo "--- no display"
x_up || die "no private X server"
dead_display=$x_display
x_kill
for how in "a display nobody serves" "DISPLAY unset"; do
  if [ "$how" = "DISPLAY unset" ]; then unset DISPLAY; else export DISPLAY=$dead_display; fi
  start
  ended "$last" 1 "$how"
  grep -q "^KestrunMixer: .*cannot open display" "$work/mixer.log" || die "$how: no \"cannot open display\" line"
  comes_up "$how"
done

echo "--- the X server killed under the mixer"
for when in running start-up; do
  x_up || die "no private X server"
  start
  pid=$last
  if [ $when = running ]; then wait_for 400 window || die "$when: no window"; else sleep 0.03; fi
  : >"$work/mixer.log"
  x_kill
  ended "$pid" 1 "$when"
  n=$(grep -c "^KestrunMixer: " "$work/mixer.log")
  grep "^KestrunMixer: " "$work/mixer.log" | grep -q -F -e "$x_display" || die "$when: no line naming $x_display"
  [ "$n" -eq 1 ] || die "$when: $n lines from the mixer, expected one"
  comes_up "$when"
done

echo "PASS"
