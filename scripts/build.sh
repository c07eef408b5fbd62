#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $KESTRUN_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUN_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# Configured once; after that the build configures itself again when it needs to: when a
# CMakeLists.txt or cmake/ file changes, or a globbed folder gains or loses a file.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
elif [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" >/dev/null  # the last configure did not get as far as writing the build
fi
cmake --build "$build" --parallel "$(nproc)"
