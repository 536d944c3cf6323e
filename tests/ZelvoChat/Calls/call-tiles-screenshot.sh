#!/usr/bin/env bash
# The picture of a call's tiles side by side, as the user guide shows it: Alice's room in
# CallSpeakerAndLinkTest with Carol speaking in her yellow frame, Bob's link lost and Dana's camera
# just on, drawn on a virtual X display and saved as docs/screenshots/call-tiles.png.
#
#     tests/ZelvoChat/Calls/call-tiles-screenshot.sh BUILD_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Calls_CallSpeakerAndLinkTest \
  'CallActiveSpeaker.TheRoomsTilesReadVideoTheSpeakersParleBesideAnArrivalAndAnIntermission'
