# Whether the window manager keeps a window at its size (sourced).
#   refuses_resize WIN   succeeds when the window's size hints say minimum = maximum = its size,
#                        its Motif hints give no resize or maximise function, openbox offers
#                        neither and a resize request leaves its size as it was; else says why
#                        in $why.
# (Openbox offers full screen to every normal window; the size limits hold there too.) The
# request is followed by a move, which openbox handles after it: once the window has moved, the
# resize was handled too. The window is left 16, 12 pixels further right and down.
refuses_resize() {
  local win=$1 actions X Y WIDTH HEIGHT SCREEN WINDOW
  why=
  actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS 2>&1)
  case "$actions" in
    *_NET_WM_ACTION_*) ;;
    *) why="no allowed actions published: $actions"; return 1 ;;
  esac
  case "$actions" in
    *RESIZE* | *MAXIMIZE*) why="the window manager offers $actions"; return 1 ;;
  esac
  # Motif: the functions are given, without resize (2) and maximise (16); with "all" (1) the
  # functions named are the ones taken away.
  local motif flags functions
  motif=$(xprop -id "$win" _MOTIF_WM_HINTS 2>&1)
  read -r flags functions < <(echo "$motif" | sed -n 's/.*= *\(0x[0-9a-f]*\), *\(0x[0-9a-f]*\).*/\1 \2/p')
  [ -n "$functions" ] && (( (flags & 1) && ((functions & 1) ? (functions & 18) == 18 : (functions & 18) == 0) )) ||
    { why="Motif hints allow resizing or maximising: $motif"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  local size="${WIDTH}x$HEIGHT" moved="$((X + 16)),$((Y + 12))" hints
  hints=$(xprop -id "$win" WM_NORMAL_HINTS)
  echo "$hints" | grep -q "minimum size: $WIDTH by $HEIGHT" && echo "$hints" | grep -q "maximum size: $WIDTH by $HEIGHT" ||
    { why="size hints are not $size at both ends: $hints"; return 1; }
  xdotool windowsize "$win" $((WIDTH + 57)) $((HEIGHT + 43))
  xdotool windowmove "$win" $((X + 16)) $((Y + 12))
  local end=$((SECONDS + 10))
  until xdotool getwindowgeometry "$win" | grep -q "Position: $moved "; do
    [ $SECONDS -ge $end ] && { why="the move after the resize request was not made"; return 1; }
    sleep 0.05
  done
  local now
  now=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  [ "$now" = "$size" ] || { why="resized from $size to $now"; return 1; }
}
