#!/usr/bin/env bash
# The picture of a group's settings the user guide shows: the lived-in group of GroupPanelsWindowTest
# drawn on a virtual X display, saved as docs/screenshots/group-settings.png.
#
#     tests/ZelvoChat/GroupViews/group-settings-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_GroupViews_GroupPanelsWindowTest \
  GroupPanelsWindowTest.ALivedInGroupsSettingsDrawn
