#!/usr/bin/env bash
# Runs one test of a test program on a virtual X display, with its pictures saved under
# docs/screenshots/ (ZELVO_SCREENSHOT_DIR): the way the README's pictures are drawn again.
#
#     tests/support/draw-screenshot.sh TEST_PROGRAM TEST_NAME
set -eu
program="$1"
test="$2"
here=$(cd "$(dirname "$0")/../.." && pwd)
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QUICK_CONTROLS_STYLE=Basic \
  ZELVO_SCREENSHOT_DIR="$here/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1280x900x24" "$program" --gtest_filter="$test"
