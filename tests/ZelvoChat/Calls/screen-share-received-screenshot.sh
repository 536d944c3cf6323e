#!/usr/bin/env bash
# The picture of a received screen share the user guide shows: Bob's window in ScreenShareStoryTest
# once Alice's whole screen is on his stage, drawn on a virtual X display beside a media server of
# its own and saved as docs/screenshots/screen-share-received.png.
#
#     tests/ZelvoChat/Calls/screen-share-received-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_ScreenShareStoryTest \
  'ScreenShareStoryTest.*'
