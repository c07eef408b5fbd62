#!/usr/bin/env bash
# kst_add_binary_data in a small project of its own, configured and built in a scratch folder:
# the generated data follows the listed files themselves (an edited image is embedded anew), and
# configuring again with nothing changed regenerates and rebuilds nothing.
# Usage: binary_data_test.sh PATH/TO/KstBinaryData.cmake PATH/TO/juceaide IMAGE IMAGE
set -uo pipefail
module=$1
juceaide=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../gui_tests/checks.sh"

mkdir -p "$work/src/images"
cp "$3" "$work/src/images/first.png"
cp "$4" "$work/src/images/second.png"
cat >"$work/src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.22)
project(binary_data_test CXX)
add_executable(juce::juceaide IMPORTED)
set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "$juceaide")
include("$module")
kst_add_binary_data(test_images NAMESPACE TestImages HEADER_NAME TestImages.h
  SOURCES images/first.png images/second.png)
EOF
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
data=$work/build/test_images_data

configure() { cmake -S "$work/src" -B "$work/build" "${generator[@]}" >"$work/configure.log" 2>&1; }
build() { cmake --build "$work/build" >"$work/build.log" 2>&1; }
generated() { grep -q "Generating TestImages.h" "$work/build.log"; }
# The generated sources and the list, with their modification times.
stamps() { stat -c '%n %Y.%y' "$data"/* | sort; }
# The bytes of the generated data.
data_sum() { cat "$data"/BinaryData*.cpp | md5sum; }

check "the project configures" 'configure' || cat "$work/configure.log"
check "the first build generates the data" 'build && generated' || cat "$work/build.log"
stamps >"$work/stamps1"
sum1=$(data_sum)

check "configuring again with nothing changed keeps the list and the data as they were" \
  'configure && [ "$(stamps)" = "$(cat "$work/stamps1")" ]' || diff "$work/stamps1" <(stamps)
check "and the build after it regenerates nothing" 'build && ! generated' || cat "$work/build.log"
check "the data is the same" '[ "$(data_sum)" = "$sum1" ]'

# An edit of a listed image, without any change to the list or the project.
printf 'edited' >>"$work/src/images/second.png"
size=$(stat -c %s "$work/src/images/second.png")
check "a build after an image is edited generates the data again" 'build && generated' || cat "$work/build.log"
check "the generated data changed" '[ "$(data_sum)" != "$sum1" ]'
check "and holds the edited image ($size bytes)" 'grep -q "second_png.*$size\|$size.*second_png" "$data/TestImages.h"' ||
  grep -n second "$data/TestImages.h"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
