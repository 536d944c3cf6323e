#!/usr/bin/env bash
# The picture of reactions the user guide shows: an exchange of DirectTranscriptTest with reactions on
# both sides, drawn on a virtual X display and saved as docs/screenshots/reactions.png.
#
#     tests/ZelvoChat/Workspace/reactions-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_DirectTranscriptTest \
  'DirectTranscriptTest.ReactionsDrawnOnBothSides'
