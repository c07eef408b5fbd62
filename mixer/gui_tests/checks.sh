# Shared by the mixer's GUI test scripts (sourced): the window title, counted checks and a
# bounded wait.
title="Orvandel Kestrun Mixer"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if eval "$2"; then echo "ok: $1"; else fail "$1"; return 1; fi; }

# Waits (bounded) until the command succeeds.
wait_for() {
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
