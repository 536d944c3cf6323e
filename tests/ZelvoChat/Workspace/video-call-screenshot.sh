#!/usr/bin/env bash
# The picture of a connected video call the user guide shows: Alice's window with Bob's picture,
# in MediaServerCallTest beside a media server of its own, drawn on a virtual X display and saved
# as docs/screenshots/video-call.png.
#
#     tests/ZelvoChat/Workspace/video-call-screenshot.sh BUILD_FOLDER
set -eu
SCREENSHOT_WRAPPER="$(cd "$(dirname "$0")/../../support" && pwd)/run-with-media-server.sh" \
  exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_MediaServerCallTest \
  'MediaServerCallTest.BobsSwitchesSilenceHisMicrophoneAndStopHisPicturesAtAlice'
