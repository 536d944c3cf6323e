#!/usr/bin/env bash
# The pictures of a call that floats the user guide shows: Alice's floating video with Bob's
# picture over her workspace, and « Caméras de l’appel » on her screen, in CallRoomStoryTest drawn
# on a virtual X display beside a media server of its own and saved as
# docs/screenshots/floating-call-video.png and docs/screenshots/camera-wall.png.
#
#     tests/ZelvoChat/Calls/floating-video-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_CallRoomStoryTest \
  'CallRoomStoryTest.TheCallFloatsGrowsDocksAndComesBackWhereItWasRemembered'
