#!/usr/bin/env bash
# The picture of an open group the user guide shows: the group thread of GroupScreenWindowTest drawn
# on a virtual X display, saved as docs/screenshots/group-thread.png.
#
#     tests/ZelvoChat/Workspace/group-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_GroupScreenWindowTest \
  GroupScreenWindowTest.AGroupThreadDrawn
