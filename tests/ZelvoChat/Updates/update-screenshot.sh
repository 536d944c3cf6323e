#!/usr/bin/env bash
# The picture of the update offer that the user guide shows: the sheet of SoftwareUpdatesTest
# drawn on a virtual X display, saved as docs/screenshots/update-offer.png.
#
#     tests/ZelvoChat/Updates/update-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Updates_SoftwareUpdatesTest \
  'SoftwareUpdatesTest.AnAnnouncedBuildIsCheckedConfirmedInstalledAndRelaunched'
