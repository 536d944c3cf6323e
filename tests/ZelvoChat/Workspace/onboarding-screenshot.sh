#!/usr/bin/env bash
# A fresh profile on a virtual X display, with the private bus and unlocked keyring that
# tests/keyring/run-with-keyring.sh provides around this script: the workspace window shows the
# onboarding, its views load without a warning, and the picture is saved for a person to look at.
#
#     tests/keyring/run-with-keyring.sh onboarding-screenshot.sh PROGRAM OUTPUT_FOLDER
set -u
app="$1"
out="$2"
for tool in Xvfb xwininfo import identify; do
  if ! command -v "$tool" >/dev/null; then echo "$tool is needed" >&2; exit 1; fi
done
mkdir -p "$out"
rm -f "$out/onboarding.png"
export -n QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QT_QUICK_CONTROLS_STYLE=Basic
export XDG_STATE_HOME="$HOME/state" ZELVO_REPORT_FIRST_FRAME=1
. "$(dirname "$0")/../../support/named-servers.sh"
start_display
bash -c '
  "$0" --profile capture >"$1/onboarding.log" 2>&1 & pid=$!
  for _ in $(seq 1 100); do
    # The window is mapped and its first frame is on screen.
    if xwininfo -root -tree 2>/dev/null | grep -q "\"ZelvoChat\"" && grep -q "first frame" "$1/onboarding.log"; then
      import -window root "$1/onboarding.png"
      kill "$pid"; wait "$pid" 2>/dev/null
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then echo "the application exited early" >&2; exit 1; fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  echo "no workspace window after 10 s" >&2
  exit 1
' "$app" "$out" || { cat "$out/onboarding.log" >&2; exit 1; }

if grep -vE "first frame|does not support raise" "$out/onboarding.log" | grep -E "qrc:/|QML|Binding loop" >&2; then
  echo "the views printed warnings" >&2
  exit 1
fi
# A blank or single-colour picture means nothing was drawn.
colours=$(identify -format %k "$out/onboarding.png")
if [ "${colours:-0}" -lt 8 ]; then
  echo "the screenshot holds $colours colours" >&2
  exit 1
fi
echo "onboarding screenshot saved to $out/onboarding.png"
