#!/usr/bin/env bash
# The pictures of a short video previewing in the transcript, of an enlarged video over the
# workspace, of the download preferences and of a call's notes opened from their bubble, as
# VideoAndDocumentWindowTest draws them on a virtual X display, saved as
# docs/screenshots/inline-video.png, docs/screenshots/expanded-video.png,
# docs/screenshots/download-preferences.png and docs/screenshots/meeting-notes.png.
#
#     tests/ZelvoChat/Workspace/video-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_VideoAndDocumentWindowTest \
  'VideoAndDocumentWindowTest.*'
