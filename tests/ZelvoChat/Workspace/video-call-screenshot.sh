#!/usr/bin/env bash
# The picture of a connected video call the user guide shows: Alice's window with Bob's picture,
# in MediaServerCallTest beside a media server of its own, drawn on a virtual X display and saved
# as docs/screenshots/video-call.png.
#
#     tests/ZelvoChat/Workspace/video-call-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")/../../.." && pwd)
build="${1:-build}"
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed" >&2; exit 1; }
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QT_QUICK_CONTROLS_STYLE=Basic \
  ZELVO_SCREENSHOT_DIR="$here/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1280x900x24" "$here/tests/support/run-with-media-server.sh" \
  "$build/tests/test_ZelvoChat_Workspace_MediaServerCallTest" \
  --gtest_filter='MediaServerCallTest.BobsSwitchesSilenceHisMicrophoneAndStopHisPicturesAtAlice'
