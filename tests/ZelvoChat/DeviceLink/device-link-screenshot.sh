#!/usr/bin/env bash
# The picture of the device-linking sheet the user guide shows: the existing device's code and QR
# code in DeviceLinkWindowTest, drawn on a virtual X display, saved as
# docs/screenshots/device-link.png.
#
#     tests/ZelvoChat/DeviceLink/device-link-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_DeviceLink_DeviceLinkWindowTest \
  DeviceLinkWindowTest.ASecondComputerReadsTheCodeFromAPictureAndJoinsTheAccount
