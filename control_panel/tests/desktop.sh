# Shell helpers of the control panel's desktop tests (sourced).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/desktop/wait.sh"
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! alive "$1"; }
xc() { timeout -k 2 10 "$@"; }  # an X client call, bounded
viewable() { xc xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; }
