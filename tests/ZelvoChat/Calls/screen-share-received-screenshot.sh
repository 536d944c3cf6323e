#!/usr/bin/env bash
# The pictures of a received screen share the user guide shows, Bob's window in ScreenShareStoryTest
# drawn on a virtual X display beside a media server of its own: once Alice's whole screen is on
# his stage (docs/screenshots/screen-share-received.png), and once her shared window is zoomed with
# his red pointer and Carol's on it (docs/screenshots/screen-share-pointers.png); and Bob's share
# beside his camera in Alice's floating video (docs/screenshots/floating-call-share-strip.png).
#
#     tests/ZelvoChat/Calls/screen-share-received-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_ScreenShareStoryTest \
  'ScreenShareStoryTest.*'
