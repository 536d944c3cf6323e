#!/usr/bin/env bash
# The pictures of the shared notes the user guide shows: Alice's window over her group's call in
# GroupHangUpViewTest, once Bob and she both wrote in the notes, then once she hung up, with the
# question of who keeps them, drawn on a virtual X display and saved as
# docs/screenshots/notes-editor.png and docs/screenshots/notes-over-call.png.
#
#     tests/ZelvoChat/Workspace/notes-editor-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build-clang}" test_ZelvoChat_Workspace_GroupHangUpViewTest \
  'GroupHangUpViewTest.BobOpensTheNotesAndTypesAlicesOpenByThemselvesWithHisWords'
