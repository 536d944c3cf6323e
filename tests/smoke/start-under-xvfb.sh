#!/usr/bin/env bash
# Starts the application on a virtual X display and waits for its workspace window to be mapped.
set -u
app="$1"
if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "xvfb-run and xwininfo are needed" >&2
  exit 1
fi
export -n QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$0" & pid=$!
  for _ in $(seq 1 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"ZelvoChat\""; then
      kill "$pid"; wait "$pid" 2>/dev/null
      echo "workspace window is shown"
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then echo "the application exited early" >&2; exit 1; fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  echo "no workspace window after 10 s" >&2
  exit 1
' "$app"
