#!/usr/bin/env bash
# The picture of a voice message inside a message bubble, automatic transcription off, drawn on a
# virtual X display, saved as docs/screenshots/voice-message-bubble.png.
#
#     tests/ZelvoChat/Workspace/voice-bubble-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Voice_VoiceTranscriptViewTest \
  VoiceTranscriptViewTest.InAMessageBubbleTheViewTakesTheBubblesLook
