#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own, with Qt drawing on it.
set -u
. "$(dirname "$0")/named-servers.sh"
start_display
export QT_QPA_PLATFORM=xcb
# The display is the only desktop the program sees, whatever session the machine runs.
unset WAYLAND_DISPLAY
"$@"
