# Shell helpers of the control panel's desktop tests (sourced).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/desktop/wait.sh"
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! alive "$1"; }
xc() { timeout -k 2 10 "$@"; }  # an X client call, bounded
viewable() { xc xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
hidden() { ! viewable "$1"; }
geometry() {  # geometry WINDOW: its screen rectangle in gx, gy, gw, gh
  local geo
  geo=$(xwininfo -id "$1") || return 1
  gx=$(echo "$geo" | sed -n 's/.*Absolute upper-left X: *//p')
  gy=$(echo "$geo" | sed -n 's/.*Absolute upper-left Y: *//p')
  gw=$(echo "$geo" | sed -n 's/.*Width: *//p')
  gh=$(echo "$geo" | sed -n 's/.*Height: *//p')
}
