#!/usr/bin/env bash
# The pictures of a group's send sheet and of its voice recording panel, drawn by
# GroupScreenWindowTest on a virtual X display and saved as docs/screenshots/group-send-sheet.png
# and docs/screenshots/group-voice-recording.png.
#
#     tests/ZelvoChat/Workspace/group-attachments-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_GroupScreenWindowTest \
  "GroupScreenWindowTest.PhotosDroppedOnTheFieldGoFromTheSendSheetAsOneAlbum:GroupScreenWindowTest.HoldingTheGroupsMicrophoneAndSlidingUpSendsAVoiceMessage"
