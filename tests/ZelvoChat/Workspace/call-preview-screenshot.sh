#!/usr/bin/env bash
# The picture of an incoming video call the user guide shows: Bob's window while Alice's video
# call rings, his own camera (the test pattern) in the answer panel, in MediaServerCallTest beside
# a media server of its own, drawn on a virtual X display and saved as
# docs/screenshots/call-preview.png.
#
#     tests/ZelvoChat/Workspace/call-preview-screenshot.sh BUILD_FOLDER
set -eu
SCREENSHOT_WRAPPER="$(cd "$(dirname "$0")/../../support" && pwd)/run-with-media-server.sh" \
  exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_MediaServerCallTest \
  'MediaServerPreviewTest.AliceCallsWithHerCameraAndBobPreviewsHisOwnPatternUntilHeDeclines'
