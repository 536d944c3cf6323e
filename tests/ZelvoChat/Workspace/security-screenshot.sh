#!/usr/bin/env bash
# The picture of a conversation's security level the user guide shows: a header at « Faible » with
# its menu open, drawn on a virtual X display, saved as docs/screenshots/security-header.png.
#
#     tests/ZelvoChat/Workspace/security-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ConversationSecurityHeaderTest \
  ConversationSecurityHeaderTest.AnInvitationPairIsGoodUntilTheOtherSystemIsExploited
