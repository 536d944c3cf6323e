#!/usr/bin/env bash
# The picture of the recording panel while Bob holds the microphone, drawn on a
# virtual X display, saved as docs/screenshots/voice-recording.png.
#
#     tests/ZelvoChat/Workspace/voice-recording-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ComposerViewTest \
  ComposerViewTest.HoldingTheMicrophoneAndSlidingUpSendsAVoiceMessage
