#!/usr/bin/env bash
# Usage: sanitizer-reports.sh FOLDER [SANITIZER]
# Lists on the standard error the sanitizer reports in FOLDER, one file per process
# (<name>.<pid> from AddressSanitizer, LeakSanitizer and ThreadSanitizer, <name>.<pid>.ubsan
# from UndefinedBehaviorSanitizer), each with the line that says what it is about.
# Exit status: 0 when FOLDER holds no report, 1 when it holds any, 2 on a bad command line.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -d "$1" ]; then
  echo "usage: $(basename "$0") FOLDER [SANITIZER] (FOLDER an existing folder)" >&2
  exit 2
fi
folder=$1
shopt -s nullglob dotglob
files=("$folder"/*)
[ "${#files[@]}" -gt 0 ] || exit 0
echo "Sanitizer reports${2:+ ($2)}, one file per process, in $folder:" >&2
for f in "${files[@]}"; do
  echo "  $(basename "$f"): $(grep -m1 -E '^(SUMMARY|WARNING|ERROR):|runtime error' "$f" || head -n 1 "$f")" >&2
done
exit 1
