#!/usr/bin/env bash
# Starts the application on a virtual X display and waits for its workspace window to be mapped.
set -u
app="$1"
for tool in Xvfb xwininfo dbus-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "Xvfb, xwininfo and dbus-daemon are needed" >&2
    exit 1
  fi
done

work=$(mktemp -d)
processes=
cleanup() {
  for process in $processes; do
    kill "$process" 2>/dev/null
    wait "$process" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server in the background that names where it listens on descriptor 3 once it takes
# connections, and sets `named` to that name; ends the test when it names nothing.
start_named() {
  local what=$1
  shift
  mkfifo "$work/$what"
  "$@" 3>"$work/$what" 2>"$work/$what.log" &
  processes="$! $processes"
  read -r named <"$work/$what"
  if [ -z "${named:-}" ]; then
    echo "the $what did not start:" >&2
    cat "$work/$what.log" >&2
    exit 1
  fi
}

# The X server picks a free display itself and names it once it takes connections: a display number
# chosen beforehand (as xvfb-run -a does, from the lock files) races every other test run on the
# machine for it.
start_named display Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp
number=$named

# A home and a session bus of its own: on a shared bus, an instance already running elsewhere on the
# machine (a developer's, another build's test) takes the launch over, as it should for a second
# launch, and this one ends at once.
home="$work/home"
mkdir -p "$home" && mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"
start_named bus dbus-daemon --session --nofork --nopidfile --print-address=3
address=$named

export -n QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb DISPLAY=":$number" DBUS_SESSION_BUS_ADDRESS="$address"
"$app" &
pid=$!
processes="$pid $processes"
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q "\"ZelvoChat\""; then
    echo "workspace window is shown"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the application exited early, with status $?" >&2
    exit 1
  fi
  sleep 0.1
done
echo "no workspace window after 10 s" >&2
exit 1
