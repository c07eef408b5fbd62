#!/usr/bin/env bash
# KESTRUNv2 in surroundings that are not what they should be, on the virtual desktop (run under
# scripts/with-desktop.sh):
#   - a FIFO or a link to /dev/zero as the registry store, with the driver stand-in serving one
#     unit: it starts and hides behind its tray icon, stays under 100 MB resident, a second start
#     restores it and "-e" ends both; what stood there is kept (in place or moved aside) and a new
#     store is a regular file of its own;
#   - a driver socket that accepts and hangs up at once: fewer than 100 connections in 5 s, and
#     under 5 % of a core;
#   - a driver socket another user serves in a sticky folder (needs root to run that user, else
#     skipped with a note): not a byte is sent to it, and kestrun-driverctl names the user and
#     exits non-zero.
# Usage: surroundings_test.sh KESTRUNv2 kestrun-driverd kestrun-driverctl kst_cp_socket_peer
set -uo pipefail
app=$1 driverd=$2 driverctl=$3 socket_peer=$4
work=$(mktemp -d)
chmod 755 "$work"  # the other user's server reaches its sticky folder through it
title='^Orvandel KESTRUN$'
log=/dev/null
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$log" ] && { echo "--- app log:" >&2; cat "$log" >&2; }; exit 1; }
source "$(dirname "$0")/desktop.sh"
windows() { xdotool search --name "$title" 2>/dev/null | wc -l; }
start() {  # start ARGS...: a control panel in the background; its pid in $last
  "$app" "$@" >>"$log" 2>&1 &
  last=$!
  pids+=("$last")
}
ended() {  # ended PID SECONDS WHAT
  wait_for "$2" gone "$1" || fail "$3: still running after $2 s"
  wait "$1"; local rc=$?
  [ $rc -eq 0 ] || fail "$3: exit status $rc"
}
fresh() {  # fresh NAME: a private session of its own for one case
  case_dir=$work/$1
  export XDG_RUNTIME_DIR=$case_dir/run XDG_CONFIG_HOME=$case_dir/config HOME=$case_dir/home
  mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/kestrun" "$HOME"
  export KESTRUN_DRIVER_SOCKET=$XDG_RUNTIME_DIR/driver.sock
  log=$case_dir/app.log
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Bounds of resident memory (kB) and CPU (% of a core). Under a sanitizer the resident memory is
# mostly its shadow and the code runs several times slower: the bounds are wider there, and still
# far below the faults (a store read without end reached 15 GB, reconnecting at once half a core).
if [ -n "${KESTRUN_SANITIZE:-}" ]; then max_rss=1048576 max_cpu=20; else max_rss=102400 max_cpu=5; fi

peer() {  # peer PATH COUNTS MODE [UID]: the test's socket server in the background; it keeps
  # "CONNECTIONS BYTES" in COUNTS, and hangs up at once (hangup) or after the first bytes (listen)
  "$socket_peer" "$@" >>"$work/peer.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -s "$2" || fail "the test's socket server did not start: $(cat "$work/peer.log")"
}
connections() { cut -d' ' -f1 "$1"; }
received() { cut -d' ' -f2 "$1"; }

for kind in fifo zero; do
  echo "--- the registry store is a $kind"
  fresh "store-$kind"
  store=$XDG_CONFIG_HOME/kestrun/registry
  if [ $kind = fifo ]; then mkfifo -m 600 "$store"; else ln -s /dev/zero "$store"; fi
  "$driverd" --units 1 >"$case_dir/driver.log" 2>&1 &
  driver=$!
  pids+=("$driver")
  wait_for 10 "$driverctl" state || fail "the driver stand-in did not start"

  start
  first=$last
  wait_for 15 sh -c "[ \$(xdotool search --name '$title' 2>/dev/null | wc -l) -eq 1 ]" ||
    fail "$kind store: no control panel window"
  win=$(xdotool search --name "$title" | head -1)
  wait_for 10 xdotool search --classname kestrun-tray || fail "$kind store: no tray icon"
  wait_for 10 hidden "$win" || fail "$kind store: the dialog did not finish its start and hide"
  rss=$(rss_kb "$first")
  echo "resident: $rss kB"
  [ "$rss" -lt $max_rss ] || fail "$kind store: $rss kB resident"

  start
  ended "$last" 15 "$kind store: the second start"
  wait_for 10 viewable "$win" || fail "$kind store: the second start did not restore the first instance"
  rss=$(rss_kb "$first")
  [ "$rss" -lt $max_rss ] || fail "$kind store: $rss kB resident after the second start"
  start -e
  ended "$last" 15 "$kind store: -e"
  ended "$first" 15 "$kind store: the instance closed by -e"

  # What stood at the store's path is still there or beside it, never replaced by writing into it.
  kept=0
  for f in "$store" "$store".damaged-*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    if [ $kind = fifo ] && [ -p "$f" ]; then kept=$((kept + 1)); fi
    if [ $kind = zero ] && [ -L "$f" ] && [ "$(readlink "$f")" = /dev/zero ]; then kept=$((kept + 1)); fi
  done
  [ $kept -eq 1 ] || fail "$kind store: the $kind was not kept ($(ls -l "$XDG_CONFIG_HOME/kestrun"))"
  if [ -e "$store" ] && [ ! -p "$store" ] && [ ! -L "$store" ]; then
    [ -f "$store" ] || fail "$kind store: the new store is not a regular file"
  fi
  ls -l "$XDG_CONFIG_HOME/kestrun"
  kill "$driver"
  wait "$driver" 2>/dev/null
done

echo "--- a driver socket that accepts and hangs up at once"
fresh hangup
peer "$KESTRUN_DRIVER_SOCKET" "$case_dir/counts" hangup
start
app_pid=$last
sleep 2  # past the start-up's own attempts to open the device
alive "$app_pid" || fail "hang-up socket: the program ended"
c0=$(connections "$case_dir/counts") t0=$(cpu_ticks "$app_pid")
sleep 5
c1=$(connections "$case_dir/counts") t1=$(cpu_ticks "$app_pid")
ticks_per_s=$(getconf CLK_TCK)
echo "in 5 s: $((c1 - c0)) connections, $((t1 - t0)) CPU ticks of $((5 * ticks_per_s))"
[ $((c1 - c0)) -lt 100 ] || fail "hang-up socket: $((c1 - c0)) connections in 5 s"
# Reconnecting at once used about half a core; pausing uses well under 1 %. 5 % leaves room for a
# loaded machine and the toolkit's own timers while staying far below the fault.
[ $(((t1 - t0) * 100)) -lt $((max_cpu * 5 * ticks_per_s)) ] || fail "hang-up socket: $((t1 - t0)) ticks of CPU in 5 s"
start -e
ended "$last" 15 "hang-up socket: -e"
ended "$app_pid" 15 "hang-up socket: the instance closed by -e"

echo "--- a driver socket another user serves in a sticky folder"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: serving a socket as another user needs root; this part did not run"
else
  fresh foreign
  sticky=$case_dir/sticky
  mkdir -m 1777 "$sticky"
  chmod 755 "$case_dir"
  export KESTRUN_DRIVER_SOCKET=$sticky/driver.sock
  counts=$sticky/counts
  peer "$KESTRUN_DRIVER_SOCKET" "$counts" listen 65534
  out=$("$driverctl" state 2>&1); rc=$?
  echo "kestrun-driverctl: status $rc: $out"
  [ $rc -ne 0 ] || fail "foreign socket: kestrun-driverctl succeeded"
  echo "$out" | grep -q "uid 65534" || fail "foreign socket: kestrun-driverctl does not say whose socket it is"
  start
  app_pid=$last
  sleep 3
  alive "$app_pid" || fail "foreign socket: the program ended"
  start -e
  ended "$last" 15 "foreign socket: -e"
  ended "$app_pid" 15 "foreign socket: the instance closed by -e"
  echo "sent to the foreign socket: $(received "$counts") bytes over $(connections "$counts") connections"
  [ "$(received "$counts")" -eq 0 ] || fail "foreign socket: $(received "$counts") bytes were sent to it"
fi

echo "PASS"
