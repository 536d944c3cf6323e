#!/usr/bin/env bash
# The picture of stickers placed on bubbles the user guide shows: Bob's transcript with a sticker on
# Alice's message and one on his own answer, drawn on a virtual X display, saved as
# docs/screenshots/placed-stickers.png.
#
#     tests/ZelvoChat/Workspace/stickers-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ComposerViewTest \
  ComposerViewTest.TheDrawerTypesEmojiAndPlacesStickersOnBubbles
