#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $KESTRUN_BUILD_DIR); with
# KESTRUN_SANITIZE=address or thread, under that sanitizer into build-asan/ or build-tsan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sanitize.sh"
"$root/scripts/deps.sh"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# Configure every time: folders that appear since the last run are picked up.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DKST_SANITIZE="${KESTRUN_SANITIZE:-}" >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKST_SANITIZE="${KESTRUN_SANITIZE:-}" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
