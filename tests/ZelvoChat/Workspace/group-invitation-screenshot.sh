#!/usr/bin/env bash
# The picture of a group invitation not answered yet: the notice of GroupInvitationWindowTest
# drawn on a virtual X display, saved as docs/screenshots/group-invitation.png.
#
#     tests/ZelvoChat/Workspace/group-invitation-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_GroupInvitationWindowTest \
  GroupInvitationWindowTest.TheInvitationDrawn
