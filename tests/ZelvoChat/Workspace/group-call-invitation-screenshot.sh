#!/usr/bin/env bash
# The picture of a group call ringing the user guide shows: Bob's window while Alice's group call rings
# in GroupRingViewTest, drawn on a virtual X display and saved as
# docs/screenshots/group-call-invitation.png.
#
#     tests/ZelvoChat/Workspace/group-call-invitation-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_GroupRingViewTest \
  'GroupRingViewTest.ARingJoinedWithoutCameraThenAVideoRingIgnored'
