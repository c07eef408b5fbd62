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
#     exits non-zero;
#   - a runtime folder it cannot use (missing, a regular file, open to others' changes, on a full
#     file system, made beforehand by another user, or with a start-up mutex that cannot be
#     made): a start ends with status 1 and one line naming the folder, never by a signal, and
#     shows nothing; the full and the other user's folder need root (else skipped with a note);
#   - a runtime folder path of 100 characters: the window channel still works (a second start
#     restores the first, "-e" ends both), and the too-long driver socket path is named once.
# Usage: surroundings_test.sh KESTRUNv2 kestrun-driverd kestrun-driverctl kst_cp_socket_peer
set -uo pipefail
app=$1 driverd=$2 driverctl=$3 socket_peer=$4
work=$(mktemp -d)
chmod 755 "$work"  # the other user's server reaches its sticky folder through it
title='^Orvandel KESTRUN$'
log=/dev/null
pids=()
foreign_dir=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
  [ -n "$foreign_dir" ] && rm -rf "$foreign_dir"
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

# refused WHAT FOLDER SAYS [PREFIX...]: a start (through the prefix command, if any) ends within
# 20 s with status 1 and one line naming the folder and saying SAYS, and shows no window.
refused() {
  local what=$1 folder=$2 says=$3 pid rc n
  shift 3
  : >"$log"
  "$@" "$app" >>"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for 20 gone "$pid" || fail "$what: still running after 20 s"
  wait "$pid"; rc=$?
  [ $rc -eq 1 ] || fail "$what: exit status $rc, expected 1"
  n=$(wc -l <"$log")
  [ "$n" -eq 1 ] || fail "$what: $n lines of output, expected one"
  grep -q "^KESTRUNv2: " "$log" || fail "$what: the line is not the program's"
  grep -q -F -e "$folder" "$log" || fail "$what: the line does not name $folder"
  grep -q -F -e "$says" "$log" || fail "$what: the line does not say \"$says\""
  [ "$(windows)" -eq 0 ] || fail "$what: a window is shown"
  echo "$what: $(cat "$log")"
}

echo "--- runtime folders it cannot use"
for kind in missing file shared mutex; do
  fresh "runtime-$kind"
  unset KESTRUN_DRIVER_SOCKET
  case $kind in
    missing) export XDG_RUNTIME_DIR=$case_dir/gone; says="does not exist" ;;
    file) export XDG_RUNTIME_DIR=$case_dir/file; : >"$XDG_RUNTIME_DIR"; says="is not a folder" ;;
    shared) mkdir -m 777 "$case_dir/shared"; export XDG_RUNTIME_DIR=$case_dir/shared; says="other users can change" ;;
    mutex) mkdir -p -m 700 "$XDG_RUNTIME_DIR/kestrun/mutex.KESTRUN%20App"; says="unavailable" ;;
  esac
  folder=$XDG_RUNTIME_DIR
  [ $kind = mutex ] && folder=  # the start-up mutex's own failure does not name the folder
  refused "runtime folder $kind" "$folder" "$says"
done

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: a full runtime folder needs root (a file system of its own); this part did not run"
else
  fresh runtime-full
  unset KESTRUN_DRIVER_SOCKET
  # A small file system of its own, seen by the program only, filled up.
  refused "runtime folder on a full file system" "$XDG_RUNTIME_DIR/kestrun" "No space left" \
    unshare -m sh -c 'mount -t tmpfs -o size=64k,mode=700 tmpfs "$XDG_RUNTIME_DIR" && mkdir -m 700 "$XDG_RUNTIME_DIR/kestrun" &&
      { head -c 1M /dev/zero >"$XDG_RUNTIME_DIR/fill"; true; } 2>/dev/null && exec "$@"' full
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: a runtime folder made by another user needs root to run that user; this part did not run"
else
  fresh runtime-foreign
  unset KESTRUN_DRIVER_SOCKET XDG_RUNTIME_DIR
  # The program runs as a user of its own (a uid no one else uses now); nobody made its folder.
  victim=$((200000 + $$))
  foreign_dir=/tmp/kestrun-$victim
  rm -rf "$foreign_dir"
  setpriv --reuid 65534 --regid 65534 --clear-groups mkdir -m 700 "$foreign_dir" || fail "nobody cannot make $foreign_dir"
  chown "$victim:$victim" "$HOME"
  refused "runtime folder made by another user" "$foreign_dir" "nobody" \
    setpriv --reuid "$victim" --regid "$victim" --clear-groups
  [ "$(stat -c %u "$foreign_dir")" = 65534 ] || fail "the other user's folder changed hands"
  [ -z "$(ls -A "$foreign_dir")" ] || fail "something was put into the other user's folder: $(ls -A "$foreign_dir")"
fi

echo "--- a runtime folder path of 100 characters"
fresh long
unset KESTRUN_DRIVER_SOCKET
long=$case_dir/$(printf '%0100d' 0)
export XDG_RUNTIME_DIR=${long:0:100}
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
driver_sock=$XDG_RUNTIME_DIR/kestrun/driver.sock
first_log=$case_dir/first.log
"$app" >"$first_log" 2>&1 &
first=$!
pids+=("$first")
wait_for 15 sh -c "[ \$(xdotool search --name '$title' 2>/dev/null | wc -l) -eq 1 ]" ||
  fail "long runtime folder: no control panel window"
win=$(xdotool search --name "$title" | head -1)
wait_for 10 hidden "$win" || fail "long runtime folder: the dialog did not finish its start and hide"
start
ended "$last" 15 "long runtime folder: the second start"
wait_for 10 viewable "$win" || fail "long runtime folder: the second start did not restore the first instance"
start -e
ended "$last" 15 "long runtime folder: -e"
ended "$first" 15 "long runtime folder: the instance closed by -e"
cat "$first_log"
[ "$(wc -l <"$first_log")" -eq 1 ] || fail "long runtime folder: $(wc -l <"$first_log") lines from the first instance, expected one"
grep -q -F -e "$driver_sock is too long" "$first_log" || fail "long runtime folder: the too-long driver socket path is not named"

echo "PASS"
