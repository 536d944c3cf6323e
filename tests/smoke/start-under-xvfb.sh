#!/usr/bin/env bash
# Starts the application on a virtual X display and waits for its workspace window to be mapped.
set -u
app="$1"
if ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "Xvfb and xwininfo are needed" >&2
  exit 1
fi

# The X server picks a free display itself and names it once it takes connections: a display number
# chosen beforehand (as xvfb-run -a does, from the lock files) races every other test run on the
# machine for it.
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
read -r number <"$work/display"
if [ -z "${number:-}" ]; then
  echo "the X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export -n QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb DISPLAY=":$number"
"$app" &
pid=$!
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q "\"ZelvoChat\""; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "workspace window is shown"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the application exited early" >&2
    exit 1
  fi
  sleep 0.1
done
kill "$pid" 2>/dev/null
echo "no workspace window after 10 s" >&2
exit 1
