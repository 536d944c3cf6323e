#!/usr/bin/env bash
# The pictures of the problem report form that the user guide shows, its crash excerpt and its
# pasted picture: the form of BugReportSheetWindowTest drawn on a virtual X display, saved as
# docs/screenshots/problem-report-excerpt.png and problem-report-picture.png.
#
#     tests/ZelvoChat/Reports/problem-report-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_Reports_BugReportSheetWindowTest \
  'BugReportSheetWindowTest.*'
