#!/usr/bin/env bash
# The pictures of a call's guests the user guide shows: Bob's window with the waiting call's card,
# Alice's with a join request on the waiting-call bar and with the guests panel, and Bob's with a
# second waiting call over the bar of the call he holds, drawn in
# CallGuestsTest on a virtual X display and saved under docs/screenshots/.
#
#     tests/ZelvoChat/Workspace/call-guests-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_CallGuestsTest \
  'CallGuestsTest.BobRefusesAWaitingCallAndCarolJoinsAlicesCallAsAGuest:CallGuestsTest.WithAliceOnHoldBobHangsUpOnCarolToAnswerDaveAndAliceKeepsWaiting'
