# Private X servers that a test may kill under a running program (sourced). Each desktop is an
# Xvfb with openbox and a tint2 panel with its tray; x_up exports its DISPLAY.
#   x_up                  starts one; its server's pid in $x_server, its display in $x_display
#   x_kill                kills the server of the last x_up (the window manager and panel die with it)
#   x_down                ends every process x_up started (for the test's cleanup)
_x_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
_x_pids=()

x_up() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  x_server=$!
  _x_pids+=("$x_server")
  read -r -t 20 x_display <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  x_display=":$x_display"
  export DISPLAY=$x_display
  openbox --sm-disable >/dev/null 2>&1 &
  _x_pids+=($!)
  tint2 -c "$_x_here/tint2rc" >/dev/null 2>&1 &
  _x_pids+=($!)
  # Bounded in time, each X client call too (a client waits for as long as the server does
  # not answer).
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    timeout -k 2 10 xdotool search --classname tint2 >/dev/null 2>&1 &&
      timeout -k 2 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "the private desktop on $x_display did not come up" >&2
  return 1
}

x_kill() {
  kill -KILL "$x_server" 2>/dev/null
  wait "$x_server" 2>/dev/null
}

x_down() {
  local p
  for p in "${_x_pids[@]}"; do kill "$p" 2>/dev/null; done
}
