#!/usr/bin/env bash
# The picture of the security sheet the user guide shows: a conversation whose contact's key was
# just verified from a QR picture, drawn on a virtual X display, saved as
# docs/screenshots/security-sheet.png.
#
#     tests/ZelvoChat/Workspace/security-sheet-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ConversationSecurityHeaderTest \
  ConversationSecurityHeaderTest.AQRPictureVerifiesAndACompromisedKeyStopsSends
