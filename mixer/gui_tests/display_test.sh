#!/usr/bin/env bash
# The mixer and its X display, on private X servers killed under it (run under
# scripts/with-desktop.sh, whose desktop is the working display of the later starts):
#   - with no display (a display number nobody serves, DISPLAY unset) a start says so and ends
#     with status 1, and a later start in the same session shows its window (no ghost instance);
#   - the X server killed while the mixer runs, and the connection cut while JUCE is still
#     opening the display (by kst_x_cut, at JUCE's first CreateWindow request, the same step of
#     every start), end it with status 1 and one line naming the display, never by a signal, and
#     the next start shows its window.
# Usage: display_test.sh PATH/TO/KestrunMixer PATH/TO/kst_x_cut
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# A private copy: the state file lives beside the executable. A private runtime folder for the
# instance hand-over.
cp "$1" "$work/KestrunMixer"
xcut=$2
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
x_unserved
dead_display=$x_display
for how in "a display nobody serves" "DISPLAY unset"; do
  if [ "$how" = "DISPLAY unset" ]; then unset DISPLAY; else export DISPLAY=$dead_display; fi
  start
  ended "$last" 1 "$how"
  grep -q "^KestrunMixer: .*cannot open display" "$work/mixer.log" || die "$how: no \"cannot open display\" line"
  comes_up "$how"
done

one_line_naming() {  # one_line_naming DISPLAY WHAT
  local n
  n=$(grep -c "^KestrunMixer: " "$work/mixer.log")
  grep "^KestrunMixer: lost the connection" "$work/mixer.log" | grep -q -F -e "$1" || die "$2: no line naming $1"
  [ "$n" -eq 1 ] || die "$2: $n lines from the mixer, expected one"
}

echo "--- the X server killed under the running mixer"
x_up || die "no private X server"
start
pid=$last
wait_for 400 window || die "running: no window"
: >"$work/mixer.log"
x_kill
ended "$pid" 1 "running"
one_line_naming "$x_display" running
comes_up running

echo "--- the display lost while JUCE is still opening it"
exec 3< <(DISPLAY=$home_display exec "$xcut" --cut-at-opcode 1)
pids+=($!)
read -r -t 20 cut_display <&3 || die "kst_x_cut did not start"
export DISPLAY=:$cut_display
start
ended "$last" 1 "opening"
read -r -t 20 cut <&3 || die "opening: the connection was not cut"
case $cut in "cut at request "*) ;; *) die "opening: kst_x_cut said \"$cut\"" ;; esac
one_line_naming ":$cut_display" opening
comes_up opening

echo "PASS"
