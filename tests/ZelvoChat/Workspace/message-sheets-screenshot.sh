#!/usr/bin/env bash
# The pictures of a message's sheets the user guide shows: the details of an edited message on its
# versions and on its reactions, and the forward sheet's destinations, drawn by
# MessageSheetsWindowTest on a virtual X display and saved as docs/screenshots/message-details.png,
# message-reactions.png and forward-sheet.png.
#
#     tests/ZelvoChat/Workspace/message-sheets-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_MessageSheetsWindowTest \
  'MessageSheetsWindowTest.*'
