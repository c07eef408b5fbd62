#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GUI tests under a virtual display).
# With KESTRUN_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or thread
# (ThreadSanitizer) the tree is built under that sanitizer into build-asan/ or build-tsan/ and
# every test runs under it, the programs the tests start included; each report goes to a file
# in sanitizer-reports/ of that folder, and any report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
unset KESTRUN_SANITIZER_LOG
. "$root/scripts/sanitize.sh"
"$root/scripts/build.sh"
cd "$build"
reports=""
if [ -n "${KESTRUN_SANITIZE:-}" ]; then
  reports=$build/sanitizer-reports
  rm -rf "$reports" && mkdir -p "$reports"
  KESTRUN_SANITIZER_LOG=$reports/report
  . "$root/scripts/sanitize.sh"
fi
status=0
ctest --output-on-failure --parallel "${KESTRUN_JOBS:-$(nproc)}" --timeout 600 "$@" || status=$?
if [ -n "$reports" ] && ! "$root/scripts/sanitizer-reports.sh" "$reports" "$KESTRUN_SANITIZE"; then
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
