#!/usr/bin/env bash
# The picture of the composer the user guide shows: Bob's composer answering Alice, with a lifetime
# chosen for his next message, drawn on a virtual X display, saved as docs/screenshots/composer.png.
#
#     tests/ZelvoChat/Workspace/composer-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_ComposerViewTest \
  ComposerViewTest.BobWritesSendsSilentlyEphemerallyAndLaterAndAliceReceives
