#!/usr/bin/env bash
# The picture of the microphone-effects window the user guide shows: Alice's window during a call
# with Bob, « Robot » chosen, in MediaServerCallTest beside a media server of its own, drawn on a
# virtual X display and saved as docs/screenshots/microphone-effects.png.
#
#     tests/ZelvoChat/Workspace/microphone-effects-screenshot.sh BUILD_FOLDER
set -eu
SCREENSHOT_WRAPPER="$(cd "$(dirname "$0")/../../support" && pwd)/run-with-media-server.sh" \
  exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_MediaServerCallTest \
  'MediaServerCallTest.AlicesVoiceEffectReachesBobFromHerEffectsWindow'
