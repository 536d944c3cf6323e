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

. "$(dirname "$0")/../support/named-servers.sh"
start_display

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
export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="$address"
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
