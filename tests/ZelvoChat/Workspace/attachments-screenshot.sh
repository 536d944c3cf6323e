#!/usr/bin/env bash
# The picture of a transcript with a photo, an album's mosaic, a GIF, a picture to retry and a
# reply quoting the photo, as AttachmentTranscriptTest draws it on a virtual X display, saved as
# docs/screenshots/attachments.png.
#
#     tests/ZelvoChat/Workspace/attachments-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_AttachmentTranscriptTest \
  'AttachmentTranscriptTest.*'
