#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $KESTRUN_BUILD_DIR); with
# KESTRUN_SANITIZE=address or thread, under that sanitizer into build-asan/ or build-tsan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sanitize.sh"
# KESTRUN_JOBS (default: every core) bounds the build's jobs, and scripts/test.sh's tests too.
jobs=${KESTRUN_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "KESTRUN_JOBS: a number of jobs, not '$jobs'" >&2; exit 2; }
"$root/scripts/deps.sh"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# Configured once; after that the build configures itself again when it needs to: when a
# CMakeLists.txt or cmake/ file changes, or a globbed folder gains or loses a file.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKST_SANITIZE="${KESTRUN_SANITIZE:-}" >/dev/null
elif [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ] ||
  ! grep -qx "KST_SANITIZE:STRING=${KESTRUN_SANITIZE:-}" "$build/CMakeCache.txt"; then
  # The last configure did not get as far as writing the build, or it chose another sanitizer.
  cmake -S "$root" -B "$build" -DKST_SANITIZE="${KESTRUN_SANITIZE:-}" >/dev/null
fi
cmake --build "$build" --parallel "$jobs"
