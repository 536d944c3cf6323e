#!/usr/bin/env bash
# The composer's sticker stuck onto a message before it is sent: Bob's transcript with the
# translucent sticker on Alice's bubble, drawn on a virtual X display, saved as
# docs/screenshots/sticker-draft-on-message.png; and the bubbles outlined while the sticker waits
# for its message, the one with the keyboard focus tinted, as sticker-target-choice.png.
#
#     tests/ZelvoChat/Workspace/sticker-draft-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ComposerViewTest \
  "ComposerViewTest.AComposerStickerIsStuckOntoTheMessageTheUserClicks:ComposerViewTest.AComposerStickerIsStuckFromTheMenuOrTheKeyboard"
