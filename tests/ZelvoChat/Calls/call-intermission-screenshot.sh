#!/usr/bin/env bash
# The picture of a participant whose link is lost, as the user guide shows it: Bob's window in
# CallHoldStoryTest while nothing of Alice's media reaches him, her camera on, drawn on a virtual X
# display beside a media server of its own and saved as docs/screenshots/call-intermission.png.
#
#     tests/ZelvoChat/Calls/call-intermission-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_CallHoldStoryTest \
  'CallLossStoryTest.AllOfAlicesMediaLostOnTheWayShowsHerIntermissionOnBobsStageUntilItComesAgain'
