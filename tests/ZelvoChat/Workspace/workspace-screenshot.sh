#!/usr/bin/env bash
# The picture of the workspace the README shows: the lived-in account of WorkspaceViewTest
# drawn on a virtual X display, saved as docs/screenshots/workspace.png.
#
#     tests/ZelvoChat/Workspace/workspace-screenshot.sh BUILD_FOLDER
set -eu
build="${1:-build}"
exec "$(dirname "$0")/../../support/draw-screenshot.sh" "$build/tests/test_ZelvoChat_Workspace_WorkspaceViewTest" \
  WorkspaceViewTest.ALivedInAccountDrawn
