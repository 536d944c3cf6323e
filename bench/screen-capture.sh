#!/usr/bin/env bash
# Runs bench_screen_capture on an X display of its own, large enough for its 2560 × 1440 window.
#
#     bench/screen-capture.sh BUILD_FOLDER
set -eu
build=${1:-build}
. "$(dirname "$0")/../tests/support/named-servers.sh"
start_display 2560x1440x24
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$build/bench/bench_screen_capture"
