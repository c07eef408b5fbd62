#!/usr/bin/env bash
# The window manager's close request for the mixer while its Load or Save dialog, or the message
# after a refused load, is open: the mixer waits for the dialog to end, then ends in order with
# status 0 and writes its state file. The dialogs are a zenity stand-in (a child process, as
# JUCE runs zenity) and JUCE's own dialog box (no zenity or kdialog on PATH). Save and Load use
# "$XDG_CONFIG_HOME/Kestrun Mixer", and the Save dialog gets no file name.
# Usage (under scripts/with-desktop.sh): dialog_close_test.sh PATH/TO/KestrunMixer PATH/TO/kst_mixer_wm_close
set -uo pipefail
exe=$1
wm_close=$2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

cp "$exe" "$work/KestrunMixer"
state="$work/KestrunMixer.poo"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME"
mixes="$XDG_CONFIG_HOME/Kestrun Mixer"
source "$(dirname "$0")/checks.sh"

# The zenity stand-in: records its arguments and folder, then answers what the test writes into
# its FIFO (an empty line cancels).
mkdir "$work/bin" "$work/nobin"
cat >"$work/bin/zenity" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" >"$ZENITY_WORK/args"
pwd >"$ZENITY_WORK/pwd"
: >"$ZENITY_WORK/open"
read -r answer <"$ZENITY_WORK/answer"
rm -f "$ZENITY_WORK/open"
[ -n "$answer" ] || exit 1
printf '%s\n' "$answer"
SCRIPT
chmod +x "$work/bin/zenity"
export ZENITY_WORK=$work
mkfifo "$work/answer"
answer() { timeout 20 sh -c 'printf "%s\n" "$1" >"$2"' - "$1" "$work/answer"; }
zenity_open() { [ -e "$work/open" ]; }

named() { xdotool search --name "^$1\$" 2>/dev/null; }
not_running() { ! kill -0 "$1" 2>/dev/null; }
running() { kill -0 "$1" 2>/dev/null; }

# Starts the mixer with the given PATH and waits until its window is mapped at its size.
start_mixer() {
  rm -f "$state"
  PATH=$1 "$work/KestrunMixer" >"$work/mixer.log" 2>&1 &
  pid=$!
  wait_for 600 normal_at_size || { fail "window not shown"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  wx=$X; wy=$Y
}
click_panel() { xdotool mousemove $((wx + $1)) $((wy + 30 + $2)) sleep 0.05 click 1; }
mute_track_2() { click_panel $((176 + 19)) $((212 + 15)); }
press_load() { click_panel $((583 + 12)) $((383 + 8)); }
press_save() { click_panel $((583 + 12)) $((350 + 8)); }

state_entries() { tail -c +9 "$state" | tr '\0' '\n' | paste -d= - -; }
state_value() { state_entries | sed -n "s/^$1=//p"; }

# The window named $2 shows; the mixer's close comes while it does; the key $3 ends it; then the
# mixer ends in order.
close_while_shown() {
  local what=$1 name=$2 key=$3 w
  check "$what: it shows" 'wait_for 200 named "$name"'
  "$wm_close" "$win"
  check "$what: still running while it shows" 'running "$pid"'
  for w in $(named "$name"); do press_in "$w" "$key"; done
  ends_in_order "$what" "$name"
}

# The mixer must end with status 0 and a state file holding the mute made before.
ends_in_order() {
  local what=$1 rc=-1
  check "$what: the mixer ends" 'wait_for 300 not_running "$pid"' || {
    [ -n "${2:-}" ] && echo "windows named \"$2\": $(named "$2" | tr '\n' ' ')"
    echo "active window: $(xdotool getactivewindow getwindowname 2>&1)"
  }
  not_running "$pid" && { wait "$pid"; rc=$?; }
  check "$what: status 0 (got $rc)" '[ "$rc" = 0 ]'
  check "$what: state file written, with the mute" '[ -f "$state" ] && [ "$(state_value Mute2)" = 1 ]'
  [ "$failures" -eq 0 ] || { echo "--- mixer output"; cat "$work/mixer.log"; }
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
}

#--- zenity: Load, the close during the dialog, then Cancel ---------------------------------------
mkdir -p "$mixes"
start_mixer "$work/bin:$PATH" || exit 1
mute_track_2
press_load
check "zenity load: the dialog opens" 'wait_for 200 zenity_open'
"$wm_close" "$win"
check "zenity load: still running while the dialog is open" 'running "$pid"'
answer ""
ends_in_order "zenity load"

#--- zenity: Save in the mix folder, the close during the dialog, then a name ---------------------
start_mixer "$work/bin:$PATH" || exit 1
mute_track_2
press_save
check "zenity save: the dialog opens" 'wait_for 200 zenity_open'
check "zenity save: starts in \$XDG_CONFIG_HOME/Kestrun Mixer" '[ "$(cat "$work/pwd")" = "$mixes" ]'
check "zenity save: no file name filled in" '! grep -q "^--filename" "$work/args"'
"$wm_close" "$win"
answer "live set.txt"
ends_in_order "zenity save"
check "zenity save: the mix was saved before the end" '[ "$(head -c 4 "$mixes/live set.ksm" 2>/dev/null)" = PROP ]'

#--- zenity: a FIFO picked, the message, the close while it shows, then OK ------------------------
mkfifo "$mixes/pipe.ksm"
start_mixer "$work/bin:$PATH" || exit 1
mute_track_2
press_load
check "refused load: the dialog opens" 'wait_for 200 zenity_open'
check "refused load: Load starts in \$XDG_CONFIG_HOME/Kestrun Mixer" '[ "$(cat "$work/pwd")" = "$mixes" ]'
answer "$mixes/pipe.ksm"
close_while_shown "refused load: the message \"Mix not loaded\"" "Mix not loaded" Return

#--- JUCE's own dialog box: Load and Save, the close during each, then Escape -------------------
for action in load save; do
  start_mixer "$work/nobin" || exit 1
  mute_track_2
  "press_$action"
  close_while_shown "own $action dialog" "Please select the Mix file you want to $action\\.\\.\\." Escape
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; exit 1
fi
echo "all checks passed"
