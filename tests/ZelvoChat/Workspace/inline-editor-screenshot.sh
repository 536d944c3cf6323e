#!/usr/bin/env bash
# The picture of a message edited in place: Alice's composer turned into the editor of her message,
# the corrected text typed, drawn on a virtual X display, saved as docs/screenshots/inline-editor.png.
#
#     tests/ZelvoChat/Workspace/inline-editor-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_MessageActionsTest \
  MessageActionsTest.AnEditInPlaceSavedWithReturnShowsOnBothSides
