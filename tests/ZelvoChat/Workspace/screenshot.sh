#!/usr/bin/env bash
# Runs one drawing test on a virtual X display; its picture goes to docs/screenshots/.
#
#     tests/ZelvoChat/Workspace/screenshot.sh BUILD_FOLDER TEST_PROGRAM GTEST_FILTER
#
# With SCREENSHOT_WRAPPER set, the test runs through that program (a media server beside it).
set -eu
build="$1"
program="$2"
filter="$3"
here=$(cd "$(dirname "$0")/../../.." && pwd)
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QUICK_CONTROLS_STYLE=Basic \
  ZELVO_SCREENSHOT_DIR="$here/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1280x900x24" ${SCREENSHOT_WRAPPER:+"$SCREENSHOT_WRAPPER"} "$build/tests/$program" \
  --gtest_filter="$filter"
