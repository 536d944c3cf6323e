#!/usr/bin/env bash
# The pictures of the own profile the user guide shows: the card's availability menu and the own
# profile sheet of OwnProfileWindowTest, drawn on a virtual X display, saved as
# docs/screenshots/profile-card-menu.png and docs/screenshots/own-profile.png.
#
#     tests/ZelvoChat/Workspace/own-profile-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_OwnProfileWindowTest \
  OwnProfileWindowTest.TheCardsMenuTheSheetAndItsEditorsDrawn
