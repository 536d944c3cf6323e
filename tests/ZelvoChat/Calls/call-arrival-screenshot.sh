#!/usr/bin/env bash
# The picture of a camera arriving, as the user guide shows it: Alice's window in
# CallRoomStoryTest while Bob's camera comes on and the old tape plays over his pictures, drawn on
# a virtual X display beside a media server of its own and saved as
# docs/screenshots/call-arrival.png.
#
#     tests/ZelvoChat/Calls/call-arrival-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_CallRoomStoryTest \
  'CallRoomStoryTest.BobsCameraComingOnPlaysTheArrivalOverHisPicturesOnAlicesStage'
