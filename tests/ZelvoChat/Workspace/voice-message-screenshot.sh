#!/usr/bin/env bash
# The picture of a voice message with its transcript made on this device, drawn on a virtual X
# display, saved as docs/screenshots/voice-message.png.
#
#     tests/ZelvoChat/Workspace/voice-message-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Voice_VoiceTranscriptViewTest \
  VoiceTranscriptViewTest.TheRealViewTranscribesPlaysSeeksAndPlaysFromAWord
