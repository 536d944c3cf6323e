#!/usr/bin/env bash
# The picture of the floating video's sharing panel the user guide shows: Alice's floating video
# with Bob's pictures, its controls and « Partage d’écran » open with another program's window
# listed to drag onto it, in FloatingWindowDropStoryTest on a desktop of its own beside a media
# server of its own, saved as docs/screenshots/floating-call-sharing.png.
#
#     tests/ZelvoChat/Calls/floating-sharing-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")/../../.." && pwd)
build="${1:-build}"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" QT_QUICK_CONTROLS_STYLE=Basic ZELVO_SCREENSHOT_DIR="$here/docs/screenshots" \
  "$here/tests/support/run-with-media-server.sh" "$here/tests/support/run-on-desktop.sh" \
  "$build/tests/test_ZelvoChat_Calls_FloatingWindowDropStoryTest" \
  --gtest_filter='FloatingWindowDropStoryTest.AWindowDraggedByItsTitleBarOntoTheFloatingVideoIsSharedAndPutBack'
