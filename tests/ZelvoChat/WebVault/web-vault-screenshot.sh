#!/usr/bin/env bash
# The picture of the web-vault approval the user guide shows: the browser's name, address and six
# digits in WebVaultWindowTest, drawn on a virtual X display, saved as
# docs/screenshots/web-vault.png.
#
#     tests/ZelvoChat/WebVault/web-vault-screenshot.sh BUILD_FOLDER
set -eu
exec "$(dirname "$0")/../Workspace/screenshot.sh" "${1:-build}" test_ZelvoChat_WebVault_WebVaultWindowTest \
  WebVaultWindowTest.ABrowserOfTheAccountOpensTheVaultAndAnotherAccountsCodeIsRefused
