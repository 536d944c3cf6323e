#!/usr/bin/env bash
# The picture of the workspace the README shows: the lived-in account of WorkspaceViewTest
# drawn on a virtual X display, saved as docs/screenshots/workspace.png, and its sidebar's rows
# alone as docs/screenshots/sidebar-rows.png.
#
#     tests/ZelvoChat/Workspace/workspace-screenshot.sh BUILD_FOLDER
set -eu
build="${1:-build}"
here=$(cd "$(dirname "$0")/../../.." && pwd)
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QUICK_CONTROLS_STYLE=Basic \
  ZELVO_SCREENSHOT_DIR="$here/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/test_ZelvoChat_Workspace_WorkspaceViewTest" --gtest_filter=WorkspaceViewTest.ALivedInAccountDrawn
