#!/usr/bin/env bash
# The picture of an open conversation the user guide shows: the conversation of DirectTranscriptTest
# drawn on a virtual X display, saved as docs/screenshots/conversation.png, and the same pane once
# the friendship ended, as docs/screenshots/conversation-stopped.png; and a conversation holding
# every text variant of a bubble, as docs/screenshots/message-variants.png, and its forwarded lines
# over a wallpaper, as docs/screenshots/message-variants-wallpaper.png.
#
#     tests/ZelvoChat/Workspace/conversation-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_DirectTranscriptTest \
  'DirectTranscriptTest.AConversationDrawn:DirectTranscriptTest.AStoppedConversationKeepsItsHistoryReadOnly:DirectTranscriptTest.EveryTextVariantDrawn:DirectTranscriptTest.AForwardedLineOverAWallpaperSitsInACapsule'
