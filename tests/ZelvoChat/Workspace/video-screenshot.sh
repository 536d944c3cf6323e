#!/usr/bin/env bash
# The pictures of an enlarged video over the workspace and of the download preferences, as
# VideoAndDocumentWindowTest draws them on a virtual X display, saved as
# docs/screenshots/expanded-video.png and docs/screenshots/download-preferences.png.
#
#     tests/ZelvoChat/Workspace/video-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_VideoAndDocumentWindowTest \
  'VideoAndDocumentWindowTest.*'
