#!/usr/bin/env bash
# The picture of the workspace the user guide shows: the lived-in account of WorkspaceViewTest
# drawn on a virtual X display, saved as docs/screenshots/workspace.png, its sidebar's rows alone as
# docs/screenshots/sidebar-rows.png, and a message card over it, saved as
# docs/screenshots/message-banner.png.
#
#     tests/ZelvoChat/Workspace/workspace-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_WorkspaceViewTest \
  WorkspaceViewTest.ALivedInAccountDrawn
