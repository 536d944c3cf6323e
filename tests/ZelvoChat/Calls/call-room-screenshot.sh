#!/usr/bin/env bash
# The picture of a call's room the user guide shows: Alice's window in CallRoomStoryTest once
# the three cameras of a group call are in the mosaic, drawn on a virtual X display beside a media server of its own
# and saved as docs/screenshots/call-room.png.
#
#     tests/ZelvoChat/Calls/call-room-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_CallRoomStoryTest \
  'CallRoomStoryTest.InAGroupOfThree*'
