#!/usr/bin/env bash
# The picture of the send sheet over Bob's conversation, five photos dropped, drawn on a
# virtual X display, saved as docs/screenshots/attachment-sheet.png.
#
#     tests/ZelvoChat/Workspace/attachment-sheet-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ComposerViewTest \
  ComposerViewTest.ABatchOfFilesGoesThroughTheSendSheet
