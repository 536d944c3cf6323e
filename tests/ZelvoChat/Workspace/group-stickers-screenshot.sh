#!/usr/bin/env bash
# The pictures of a group's bubble carrying placed stickers and the composer's sticker stuck on it,
# and of the problem report with the composer's timings, drawn by GroupScreenWindowTest on a
# virtual X display and saved as docs/screenshots/group-placed-stickers.png and
# docs/screenshots/conversation-report.png.
#
#     tests/ZelvoChat/Workspace/group-stickers-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_GroupScreenWindowTest \
  "GroupScreenWindowTest.StickersGoOntoTheGroupsMessagesByDragMenuOrKeyboard:GroupScreenWindowTest.TheProblemReportCarriesTheComposersRecentTimings"
