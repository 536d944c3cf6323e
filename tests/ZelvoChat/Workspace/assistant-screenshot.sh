#!/usr/bin/env bash
# The picture of the sheet "Assistant IA" with an answer that the user guide shows: the sheet of
# DesktopServicesTest drawn on a virtual X display, saved as docs/screenshots/assistant.png.
#
#     tests/ZelvoChat/Workspace/assistant-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_DesktopServicesTest \
  'DesktopServicesTest.TheAssistantAnswersInItsSheetWithTheRelaysShortLivedToken'
