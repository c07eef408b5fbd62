#!/usr/bin/env bash
# scripts/sanitizer-reports.sh, the check by which scripts/test.sh fails a sanitizer run, over
# folders of reports as the sanitizers leave them (log_path=<folder>/report).
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/sanitizer-reports.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# case NAME STATUS SAYS [FILE|CONTENT...]: a folder holding those files gives STATUS, and the
# standard error holds SAYS (nothing at all when SAYS is empty).
case_() {
  local name=$1 expect=$2 says=$3 dir=$tmp/$1 spec err status
  shift 3
  mkdir "$dir"
  for spec; do printf '%b\n' "${spec#*|}" >"$dir/${spec%%|*}"; done
  err=$("$check" "$dir" address 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne "$expect" ]; then
    echo "FAIL $name: status $status, expected $expect; it said: $err"
    failures=$((failures + 1))
  elif [ -z "$says" ] && [ -n "$err" ]; then
    echo "FAIL $name: said something: $err"
    failures=$((failures + 1))
  elif [ -n "$says" ] && [[ $err != *"$says"* ]]; then
    echo "FAIL $name: does not say '$says': $err"
    failures=$((failures + 1))
  fi
}

case_ none 0 ""
case_ ubsan 1 "report.4242.ubsan: mixer/src/Strip.cpp:31:9: runtime error: signed integer overflow" \
  "report.4242.ubsan|mixer/src/Strip.cpp:31:9: runtime error: signed integer overflow: 2147483647 + 1\n    #0 0x5 in f\nSUMMARY: UndefinedBehaviorSanitizer: undefined-behavior mixer/src/Strip.cpp:31:9"
case_ asan 1 "report.4243: SUMMARY: AddressSanitizer: heap-use-after-free" \
  "report.4243|=================\n==4243==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\nSUMMARY: AddressSanitizer: heap-use-after-free device/src/KstCtrl.cpp:88"
case_ both 1 "report.4245.ubsan" \
  "report.4244|WARNING: ThreadSanitizer: data race (pid=4244)" "report.4245.ubsan|a.cpp:1:1: runtime error: x"

# Not a folder of reports: a bad command line, not a clean run.
"$check" "$tmp/missing" 2>/dev/null
status=$?
if [ "$status" -ne 2 ]; then
  echo "FAIL missing folder: status $status, expected 2"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
