#!/usr/bin/env bash
# The picture of link cards under messages the user guide shows: the conversation of LinkCardsTest
# drawn on a virtual X display, saved as docs/screenshots/link-cards.png.
#
#     tests/ZelvoChat/Workspace/link-cards-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_LinkCardsTest \
  'LinkCardsTest.AMessageLinkShowsItsCardAndAClickOpensIt'
