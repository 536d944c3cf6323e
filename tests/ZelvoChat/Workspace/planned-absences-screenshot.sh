#!/usr/bin/env bash
# The pictures of planned absences the user guide shows: Alice's planned-absence sheet with four
# days marked, and Bob's profile of her with « Absences prévues », from PlannedAbsencesStoryTest,
# drawn on a virtual X display, saved as docs/screenshots/planned-absences.png and
# docs/screenshots/contact-profile.png.
#
#     tests/ZelvoChat/Workspace/planned-absences-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/screenshot.sh" "${1:-build}" test_ZelvoChat_Workspace_PlannedAbsencesStoryTest \
  PlannedAbsencesStoryTest.AlicePlansBobSeesTheDaysAndNamesHerLili
