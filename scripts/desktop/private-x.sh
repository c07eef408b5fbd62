# Private desktops, for scripts/with-desktop.sh and for tests that kill an X server under a
# running program (sourced). Each desktop is an Xvfb with openbox and a tint2 panel with its
# tray; x_up exports its DISPLAY.
#   x_up [WxH]            starts one (1280x800 unless given); its server's pid in $x_server, its
#                         display in $x_display
#   x_kill                kills the server of the last x_up (the window manager and panel die with it)
#   x_unserved            a display that no server serves, in $x_display
#   x_down                ends every process x_up started (for the test's cleanup)
_x_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
_x_pids=()

# One try: the server, its window manager and panel, their pids last in _x_pids. Ready once the
# window manager has taken the panel's strut into its work area (programs centre on the work
# area at start). Bounded in time, each X client call too (a client waits for as long as the
# server does not answer).
_x_try() {
  local size=$1 fifo log end area panel=no manager=no
  fifo=$(mktemp -u)
  log=$(mktemp)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$fifo" >"$log" 2>&1 &
  x_server=$!
  _x_pids+=("$x_server")
  if ! read -r -t 20 x_display <"$fifo"; then
    echo "Xvfb did not start" >&2
    cat "$log" >&2
    rm -f "$fifo" "$log"
    return 1
  fi
  rm -f "$fifo"
  x_display=":$x_display"
  export DISPLAY=$x_display
  openbox --sm-disable >>"$log" 2>&1 &
  _x_pids+=($!)
  end=$((SECONDS + 20))
  while [ $manager = no ] && [ $SECONDS -lt $end ]; do
    timeout -k 2 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && manager=yes
    sleep 0.05
  done
  # The panel after the window manager: started before it, tint2 does not announce its pid.
  if [ $manager = yes ]; then
    tint2 -c "$_x_here/tint2rc" >>"$log" 2>&1 &
    _x_pids+=($!)
    while [ $SECONDS -lt $end ]; do
      area=$(timeout -k 2 10 xprop -root _NET_WORKAREA 2>/dev/null |
        sed -n 's/.*= *[0-9]*, *[0-9]*, *[0-9]*, *\([0-9]*\).*/\1/p')
      timeout -k 2 10 xdotool search --classname tint2 >/dev/null 2>&1 && panel=yes &&
        [ -n "$area" ] && [ "$area" -lt "${size#*x}" ] && { rm -f "$log"; return 0; }
      sleep 0.05
    done
  fi
  echo "the private desktop on $x_display did not come up (window manager: $manager, panel: $panel)" >&2
  kill -0 "$x_server" 2>/dev/null || echo "its X server has ended" >&2
  cat "$log" >&2
  rm -f "$log"
  return 1
}

# A client of a freshly started server now and then cannot connect while other tests start
# their servers; such a desktop is set up anew.
x_up() {
  local try p first
  for try in 1 2 3; do
    first=${#_x_pids[@]}
    _x_try "${1:-1280x800}" && return 0
    for p in "${_x_pids[@]:first}"; do kill "$p" 2>/dev/null; done
    wait "$x_server" 2>/dev/null
  done
  return 1
}

# SIGTERM, not SIGKILL: the server's clients lose their connection all the same, and the server
# removes its lock file. A lock left by a killed server is taken over by the next Xvfb that
# looks for a free display, and two doing so at once (tests run in parallel) both take it.
x_kill() {
  kill -TERM "$x_server" 2>/dev/null
  local end=$((SECONDS + 10))
  while kill -0 "$x_server" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.05; done
  kill -KILL "$x_server" 2>/dev/null
  wait "$x_server" 2>/dev/null
}

# A display number that no server serves, in $x_display: far above the numbers Xvfb picks, and
# with no socket or lock file. Not the number of a server just ended: another test's Xvfb may
# take that one at once.
x_unserved() {
  local n=6000
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  x_display=":$n"
}

x_down() {
  local p
  for p in "${_x_pids[@]}"; do kill "$p" 2>/dev/null; done
}
