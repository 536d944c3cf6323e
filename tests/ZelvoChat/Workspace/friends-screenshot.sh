#!/usr/bin/env bash
# The picture of the friends window the user guide shows: the lived-in account of FriendsWindowTest
# drawn on a virtual X display, saved as docs/screenshots/friends.png.
#
#     tests/ZelvoChat/Workspace/friends-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_FriendsWindowTest \
  FriendsWindowTest.TheWindowOfALivedInAccountDrawn
