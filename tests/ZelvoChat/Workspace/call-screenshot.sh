#!/usr/bin/env bash
# The picture of an incoming call the user guide shows: Bob's window while Alice's call rings in
# DirectCallTest, drawn on a virtual X display and saved as docs/screenshots/call.png.
#
#     tests/ZelvoChat/Workspace/call-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_DirectCallTest \
  'DirectCallTest.AliceCallsBobWhoDeclinesThenAnswersAndBothHangUp'
