#!/usr/bin/env bash
# The pictures of screen sharing the user guide shows: the chooser of windows, and a shared window
# with its red outline and the stop tab on its left edge, drawn on a virtual X display and saved
# as docs/screenshots/screen-share-chooser.png and screen-share-window.png.
#
#     tests/ZelvoChat/ScreenShare/screen-share-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_ScreenShare_ScreenShareControlsViewTest \
  'ScreenShareControlsView.SharesAWindowWithItsSoundFromTheMenuAndStopsFromTheTab'
