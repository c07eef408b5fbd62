#!/usr/bin/env bash
# One mixer per logon session, not per machine: two sessions (two runtime folders) on one
# machine each get their own mixer and window; a second start in a session still hands over to
# that session's mixer; a start that finds the session's lock held by a process that takes no
# hand-over says so and fails instead of ending silently.
# Usage (under scripts/with-desktop.sh): sessions_test.sh PATH/TO/KestrunMixer
set -uo pipefail
exe=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

cp "$exe" "$work/KestrunMixer"
for s in a b c; do mkdir -m 700 "$work/run-$s"; done
source "$(dirname "$0")/checks.sh"

# The mapped mixer windows at their full size.
shown_windows() {
  local w
  for w in $(xdotool search --name "^${title}\$" 2>/dev/null); do
    [ "$(xprop -id "$w" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p')" = Normal ] &&
      [ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" = 641x448 ] && echo "$w"
  done
}
windows_shown() { [ "$(shown_windows | wc -l)" = "$1" ]; }
running() { kill -0 "$1" 2>/dev/null; }
not_running() { ! kill -0 "$1" 2>/dev/null; }
# Runs the mixer in session $1 (its runtime folder) in the background; its pid goes to $pid.
start_in() { XDG_RUNTIME_DIR=$work/run-$1 "$work/KestrunMixer" >"$work/mixer-$1.log" 2>&1 & pid=$!; }

#--- two sessions, two mixers -------------------------------------------------------------------
start_in a; pid_a=$pid
check "the first session's mixer shows its window" 'wait_for 600 windows_shown 1'
start_in b; pid_b=$pid
check "the second session's mixer shows its own window" 'wait_for 600 windows_shown 2' ||
  { not_running "$pid_b" && { wait "$pid_b"; echo "it ended with status $?"; }; }
check "both mixers run" 'running "$pid_a" && running "$pid_b"'

#--- a second start within a session hands over and ends -----------------------------------------
start_at=$(date +%s%N)
XDG_RUNTIME_DIR=$work/run-a timeout 20 "$work/KestrunMixer" >"$work/second.log" 2>&1
rc=$?
took=$(( ($(date +%s%N) - start_at) / 1000000 ))
check "a second start in session a exits with 0 (got $rc)" '[ "$rc" = 0 ]'
check "it hands over at once (${took} ms)" '[ "$took" -lt 3000 ]'
check "still two windows" 'wait_for 100 windows_shown 2'

#--- the session's lock held by a process that takes no hand-over --------------------------------
mkdir -m 700 "$work/run-c/kestrun"
lock="$work/run-c/kestrun/Orvadnel_Kestrun_Mixer.lock"
# A process of the session that holds the lock and never listens. It says when it holds it;
# probing the lock from here would take it for a moment and could make the holder miss it.
(flock 9 && : >"$work/held" && exec sleep 60) 9>"$lock" >/dev/null 2>&1 &
holder=$!
check "a process of session c holds the lock" 'wait_for 600 test -e "$work/held"'
XDG_RUNTIME_DIR=$work/run-c timeout 60 "$work/KestrunMixer" >"$work/held.log" 2>&1
rc=$?
check "a start with the lock held but nobody to hand over to fails (status $rc)" '[ "$rc" != 0 ] && [ "$rc" != 124 ]'
check "and says why on stderr" 'grep -q "holds .*Orvadnel_Kestrun_Mixer.lock" "$work/held.log"' || cat "$work/held.log"
check "and shows no window" 'windows_shown 2'
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null

#--- both end in order ---------------------------------------------------------------------------
catches_term() { [ $(( 0x$(sed -n 's/^SigCgt:\t*//p' "/proc/$1/status") >> 14 & 1 )) = 1 ]; }
for p in "$pid_a" "$pid_b"; do
  wait_for 200 catches_term "$p"
  kill -TERM "$p"
  wait_for 200 not_running "$p"
  wait "$p"; rc=$?
  check "mixer $p ends with 0 on SIGTERM (got $rc)" '[ "$rc" = 0 ]'
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  for f in "$work"/mixer-*.log; do echo "--- $f"; cat "$f"; done
  exit 1
fi
echo "all checks passed"
