#!/usr/bin/env bash
# A program on the user layer and its X display, on private X servers killed under it: while
# its window is shown and while it tracks a popup menu, it ends with status 1, one line naming
# the display, and by its own loop (the program's lines after the loop and after the shutdown),
# never inside Xlib or by a signal. The same when the program writes to a connection whose
# server has stopped reading it (kst_x_cut): no SIGPIPE.
# Usage: display_test.sh kst_user_display_lost kst_x_cut
set -uo pipefail
prog=$1
xcut=$2
home_display=$DISPLAY  # x_up moves DISPLAY to each private server
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
source "$here/../../../scripts/desktop/private-x.sh"
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "${cut_pid:-}" ] && kill "$cut_pid" 2>/dev/null
  x_down
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- the program's output:" >&2
  cat "$work/out.log" "$work/err.log" >&2
  exit 1
}
source "$here/../../../scripts/desktop/wait.sh"
# Under a sanitizer a report (a leak, say) ends the program with this status instead of the
# sanitizer's usual 1, which is the status the program itself must end with.
report_status=86
for opts in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!opts:-}" ] && export "$opts=${!opts}:exitcode=$report_status"
done
status_ok() {
  [ "$2" -eq 1 ] && return 0
  [ "$2" -eq $report_status ] && fail "$1: exit status $2: a sanitizer's report"
  fail "$1: exit status $2, expected 1"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
said() { grep -q -x -e "$1" "$work/out.log"; }

for what in window menu; do
  echo "--- the X server killed under the program's $what"
  x_up || fail "no private X server"
  "$prog" "$what" >"$work/out.log" 2>"$work/err.log" &
  pid=$!
  wait_for 20 said up || fail "$what: the program did not come up"
  if [ "$what" = menu ]; then
    wait_for 20 xdotool search --onlyvisible --name '^menu$' || fail "$what: no menu on the screen"
  else
    wait_for 20 xdotool search --onlyvisible --name '^display lost$' || fail "$what: no window on the screen"
  fi
  x_kill
  wait_for 20 gone "$pid" || fail "$what: still running 20 s after the display went"
  wait "$pid"
  rc=$?
  pid=
  status_ok "$what" $rc
  [ "$(grep -c . "$work/err.log")" -eq 1 ] && grep -q -F -e "lost the connection to the X display $x_display" "$work/err.log" ||
    fail "$what: not one line naming the display $x_display"
  if [ "$what" = menu ]; then said "the menu returned 0" || fail "$what: the menu's loop did not return"; fi
  said "the loop returned 0 with code 1" || fail "$what: the program's loop did not return"
  said "shut down" || fail "$what: the shutdown did not return"
done

echo "--- a write to a connection the server has closed"
exec 3< <(DISPLAY=$home_display exec "$xcut" --cut-at-opcode 104 --stop-reading)  # 104: Bell
cut_pid=$!
read -r -t 20 cut_display <&3 || fail "kst_x_cut did not start"
DISPLAY=:$cut_display "$prog" write >"$work/out.log" 2>"$work/err.log" &
pid=$!
wait_for 20 gone "$pid" || fail "write: still running 20 s after the connection was cut"
wait "$pid"
rc=$?
pid=
read -r -t 5 cut <&3
case ${cut:-} in "cut at request "*) ;; *) fail "write: kst_x_cut said \"${cut:-nothing}\"" ;; esac
status_ok write $rc
[ "$(grep -c . "$work/err.log")" -eq 1 ] && grep -q -F -e "lost the connection to the X display :$cut_display" "$work/err.log" ||
  fail "write: not one line naming the display :$cut_display"
said "the loop returned 0 with code 1" || fail "write: the program's loop did not return"
echo PASS
