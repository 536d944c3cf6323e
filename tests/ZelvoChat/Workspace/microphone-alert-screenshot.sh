#!/usr/bin/env bash
# The picture of « On ne t’entend plus » the user guide shows: Alice's notice while her link is lost
# in DirectCallTest, drawn on a virtual X display and saved as docs/screenshots/microphone-alert.png.
#
#     tests/ZelvoChat/Workspace/microphone-alert-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_DirectCallTest \
  'DirectCallTest.AlicesMicrophoneAlertStandsAboveEveryWindowWhileHerLinkIsLost'
