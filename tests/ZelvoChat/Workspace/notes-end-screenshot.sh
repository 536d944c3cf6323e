#!/usr/bin/env bash
# The picture of the end-of-meeting sheet the user guide shows: Alice's window over her group's call
# in GroupHangUpViewTest, once she chose who may find the notes, drawn on a virtual X display and
# saved as docs/screenshots/notes-end.png.
#
#     tests/ZelvoChat/Workspace/notes-end-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build-clang}" test_ZelvoChat_Workspace_GroupHangUpViewTest \
  'GroupHangUpViewTest.TheAdministratorKeepsTheNotesForTheMembersAndEndsTheCallForEveryone'
