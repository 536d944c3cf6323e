#!/usr/bin/env bash
# The picture of a group call whose reconnection gave up, as the user guide shows it: Alice's
# window in CallHoldStoryTest with « Reconnexion impossible. Tu peux réessayer depuis cette
# fenêtre. » and its join buttons, drawn on a virtual X display beside a media server of its own
# and saved as docs/screenshots/call-recovery-gave-up.png.
#
#     tests/ZelvoChat/Calls/call-recovery-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
SCREENSHOT_WRAPPER="$here/../../support/run-with-media-server.sh" \
  exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_CallHoldStoryTest \
  'CallCutStoryTest.AGroupCallWhoseRecoveryGaveUpIsJoinedAgainFromItsWindow'
